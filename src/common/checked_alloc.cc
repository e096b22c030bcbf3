#include "common/checked_alloc.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

[[noreturn]] void out_of_memory() {
  // An unfinished document must not stay behind beside the finished ones.
  platform::remove_temporaries();
  platform::system_platform().write_stderr("Mervale: out of memory.\n");
  std::_Exit(255);
}

}  // namespace

void install_checked_allocation() {
  std::set_new_handler(out_of_memory);
}
