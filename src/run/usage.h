// The program's only help, shown when it is started without arguments.
#ifndef MERVALE_RUN_USAGE_H_
#define MERVALE_RUN_USAGE_H_

#include <string>

#include "platform/platform.h"

// With `word_count` 1 (the program's own path alone) writes the banner and
// the usage text to the system's standard error and returns true: the run then
// ends with exit status 0. With any other count writes nothing and returns
// false.
bool print_usage(int word_count, platform::Platform& system);

// The banner and the usage text, as print_usage writes them.
std::string usage_text();

// The program's name, version and licence, one line each.
std::string version_text();

#endif  // MERVALE_RUN_USAGE_H_
