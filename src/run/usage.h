// The program's only help, shown when it is started without arguments.
#ifndef MERVALE_RUN_USAGE_H_
#define MERVALE_RUN_USAGE_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

// With `word_count` 1 (the program's own path alone) writes the banner and
// the usage text to the system's standard error and returns true: the run then
// ends with exit status 0. With any other count writes nothing and returns
// false.
bool print_usage(int word_count, platform::Platform& system);

// The banner and the usage text, as print_usage writes them.
std::string usage_text();

// What --help prints: the usage text; the options that came after it;
// `search_dirs`, the directories this copy looks for reader files and
// templates in, in order (an empty one is the current directory); and
// `document_dir`, where its default document goes (none: nowhere, since
// HOME is not an absolute path).
std::string help_text(const std::vector<std::string>& search_dirs,
                      const std::optional<std::string>& document_dir);

// The program's name, version and licence, one line each.
std::string version_text();

#endif  // MERVALE_RUN_USAGE_H_
