/*
 * Turns option words into fields of RunSettings, one word at a time. Both public walks share one
 * private loop, which hands handle_option the current word and the one behind it, then moves on by
 * the count it returns. Fields are overwritten as words are met, so the later of two conflicting
 * options wins.
 */
#include "run/options.h"

#include "common/report.h"

std::string unique_pattern_for(std::string_view dir) {
  std::string pattern(dir);
  // The empty test must come first, as back() on an empty string is undefined.
  if (!pattern.empty() && !platform::is_dir_separator(pattern.back())) {
    pattern += platform::kDirSeparator;
  }
  pattern += "formXXXXXX";
  return pattern;
}

int handle_option(RunSettings& settings, std::string_view word,
                  std::optional<std::string_view> next,
                  platform::Platform& system) {
  // "-" alone is standard input; a file of that name is still "./-".
  if (word.empty() || word[0] != '-' || word == "-") {
    settings.data_file_name = std::string(word);
    return 0;
  }
  const std::string value(next.value_or(std::string_view()));
  // Letters past the second are ignored: "-ofile" takes the next word as its value, not "file".
  switch (word.size() > 1 ? word[1] : '\0') {
    case 't':
    case 'T':
      settings.line_terminator = "\r\n";
      return 1;
    case 'u':
    case 'U':
      settings.line_terminator = "\n";
      return 1;
    case 'm':
    case 'M':
      settings.line_terminator = "\r";
      return 1;
    case 'h':
    case 'H':
      // The four format options each set both fields, so none leaves a rest of an earlier one: "-j
      // -h" ends as HTML with kNone.
      settings.html_mode = true;
      settings.data_style = DataStyle::kNone;
      return 1;
    case 'n':
    case 'N':
      settings.html_mode = false;
      settings.data_style = DataStyle::kNone;
      return 1;
    case 'j':
    case 'J':
      settings.html_mode = false;
      settings.data_style = DataStyle::kJson;
      return 1;
    case 'c':
    case 'C':
      settings.html_mode = false;
      settings.data_style = DataStyle::kCsv;
      return 1;
    case 'o':
    case 'O':
      settings.output = {OutputTarget::Kind::kFile, value};
      return 2;
    case 'd':
    case 'D':
      settings.output = {OutputTarget::Kind::kDirectory, value};
      return 2;
    case 'a':
    case 'A':
      settings.output = {OutputTarget::Kind::kAppend, value};
      return 2;
    case 'e':
    case 'E':
      settings.output_ext = value;
      return 2;
    default:
      report(system, "unknown parameter " + quoted(word) + " ignored");
      return 1;
  }
}

namespace {

// The walk shared by the command line and the forced options; only the
// command line knows --help and --version.
CommandLineEnd walk(RunSettings& settings,
                    const std::vector<std::string_view>& words,
                    bool command_line, platform::Platform& system) {
  std::size_t i = 0;
  while (i < words.size()) {
    // Tested before handle_option, which would see '-' as the second character and report the word
    // as unknown, as happens in forced options.
    if (command_line && words[i] == "--help") return CommandLineEnd::kHelp;
    if (command_line && words[i] == "--version") {
      return CommandLineEnd::kVersion;
    }
    std::optional<std::string_view> next;
    if (i + 1 < words.size()) next = words[i + 1];
    int used = handle_option(settings, words[i], next, system);
    if (used == 0) break;
    // May step past the end: with "-o" last of 3 words, i goes from 2 to 4, so the loop must test
    // with < and not !=.
    i += static_cast<std::size_t>(used);
  }
  return CommandLineEnd::kRun;
}

}  // namespace

void walk_options(RunSettings& settings,
                  const std::vector<std::string_view>& words,
                  platform::Platform& system) {
  // The result can be dropped: with command_line false, the walk returns only kRun.
  walk(settings, words, false, system);
}

CommandLineEnd walk_command_line(RunSettings& settings,
                                 const std::vector<std::string_view>& words,
                                 platform::Platform& system) {
  return walk(settings, words, true, system);
}
