// The option handler, shared by the command line and the options that a
// reader file forces for its form. It only records what the words ask for:
// nothing here touches the disk.
#ifndef MERVALE_RUN_OPTIONS_H_
#define MERVALE_RUN_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/run_settings.h"

// Applies one word to `settings`. A word that does not begin with '-', or
// "-" alone (standard input), is the data file's name: returns 0.
// Otherwise only the second character decides, in either case (-t -u -m -h
// -n -j -c take no value and return 1; -o -d -a -e take `next` as their
// value, the empty text when it is absent, and return 2).
// Any other option is reported on the system's standard error and ignored
// (returns 1).
int handle_option(RunSettings& settings, std::string_view word,
                  std::optional<std::string_view> next,
                  platform::Platform& system);

// Walks `words` through handle_option from the first: each result moves on
// by that many words, and 0 (the data file's name) ends the walk, so words
// behind the data file's name are never looked at.
void walk_options(RunSettings& settings,
                  const std::vector<std::string_view>& words,
                  platform::Platform& system);

// How the walk of the command line ended.
enum class CommandLineEnd {
  kRun,      // the words are taken: go on with the run
  kHelp,     // the whole word "--help" was met
  kVersion,  // the whole word "--version" was met
};

// walk_options for the command line itself, where the whole words
// "--help" and "--version" also end the walk, at once, when the walk meets
// them as an option (not as the value of -o, -d or -e). Every other word
// keeps the second-letter rule, so "-help" is still -h.
CommandLineEnd walk_command_line(RunSettings& settings,
                                 const std::vector<std::string_view>& words,
                                 platform::Platform& system);

// The -d name pattern: `dir`, a separator unless it ends with one, and
// "formXXXXXX". An empty `dir` is the current directory: the pattern is
// then "formXXXXXX" alone, never a name in the root directory.
std::string unique_pattern_for(std::string_view dir);

#endif  // MERVALE_RUN_OPTIONS_H_
