// mervale: converts a web-form submission into a readable document.
#include <string>
#include <string_view>
#include <vector>

#include "common/checked_alloc.h"
#include "platform/platform.h"
#include "run/driver.h"

int main(int argc, char** argv) {
  // First of all: getting the platform readies the standard streams and the
  // handling of closed pipes, before anything can open a file or write.
  platform::Platform& system = platform::system_platform();
  install_checked_allocation();
  const std::vector<std::string> args =
      platform::command_line_words(argc, argv);
  std::vector<std::string_view> words(args.begin(), args.end());
  if (words.empty()) words.emplace_back("mervale");
  return run_mervale(words, system);
}
