// The option walk on words from the fuzzer's bytes (separated by NUL):
// it ends, and each word changes only what the option table says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

bool same(const RunSettings& a, const RunSettings& b) {
  return a.html_mode == b.html_mode && a.line_terminator == b.line_terminator &&
         a.output_name == b.output_name &&
         a.unique_pattern == b.unique_pattern && a.output_ext == b.output_ext &&
         a.launch_viewer == b.launch_viewer &&
         a.data_file_name == b.data_file_name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> storage;
  std::size_t pos = 0;
  while (pos <= input.size() && storage.size() < 64) {
    std::size_t end = input.find('\0', pos);
    if (end == std::string::npos) end = input.size();
    std::string word = input.substr(pos, end - pos);
    // -d is left out: it asks the file system for names, which a fuzzer
    // must not litter. Its handling is tested on a real directory.
    if (word.size() > 1 && word[0] == '-' &&
        (word[1] == 'd' || word[1] == 'D')) {
      word[1] = 'x';
    }
    storage.push_back(word);
    pos = end + 1;
  }
  std::vector<std::string_view> words(storage.begin(), storage.end());

  RunSettings walked;
  std::ostringstream walk_err;
  walk_options(walked, words, walk_err);

  // The reference: the option table applied word by word.
  RunSettings expected;
  std::size_t unknown = 0;
  for (std::size_t i = 0; i < words.size();) {
    std::string_view w = words[i];
    std::string next = i + 1 < words.size() ? storage[i + 1] : "";
    if (w.empty() || w[0] != '-') {
      expected.data_file_name = std::string(w);
      break;
    }
    char c = w.size() > 1 ? static_cast<char>(w[1] | 0x20) : '\0';
    if (w.size() > 1 && !(w[1] >= 'A' && w[1] <= 'Z') &&
        !(w[1] >= 'a' && w[1] <= 'z'))
      c = '\0';
    std::size_t used = 1;
    switch (c) {
      case 't':
        expected.line_terminator = "\r\n";
        break;
      case 'u':
        expected.line_terminator = "\n";
        break;
      case 'm':
        expected.line_terminator = "\r";
        break;
      case 'h':
        expected.html_mode = true;
        break;
      case 'n':
        expected.html_mode = false;
        break;
      case 'o':
        expected.output_name = next;
        expected.unique_pattern.reset();
        expected.launch_viewer = false;
        used = 2;
        break;
      case 'e':
        expected.output_ext = next;
        used = 2;
        break;
      default:
        ++unknown;
    }
    i += used;
  }
  check(same(walked, expected), "settings differ from the option table");
  std::string messages = walk_err.str();
  std::size_t count = 0;
  for (std::size_t p = messages.find("Mervale: unknown parameter \"");
       p != std::string::npos;
       p = messages.find("Mervale: unknown parameter \"", p + 1)) {
    ++count;
  }
  check(count >= unknown, "unknown options not reported");
  return 0;
}
