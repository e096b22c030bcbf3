#include "run/reader_resolution.h"

#include "common/paths.h"
#include "platform/platform.h"
#include "readerfile/reader_file.h"
#include "run/options.h"

namespace {

// Looks up FORCEPAR and then READER in one reader file. A FORCEPAR that is
// found replaces `forced`; a READER lookup that ended on a too-long line
// counts as found, with an empty command.
bool consult_reader_file(const std::string& path,
                         std::optional<std::string>& forced,
                         std::string& viewer_command) {
  std::string value;
  if (lookup_key(path, "FORCEPAR", value) == KEY_FOUND) forced = value;
  value.clear();
  LookupResult reader = lookup_key(path, "READER", value);
  if (reader == KEY_ABSENT) return false;
  viewer_command = reader == KEY_FOUND ? value : std::string();
  return true;
}

}  // namespace

std::vector<std::string_view> split_forced_options(std::string_view options) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (true) {
    pos = options.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = options.find(' ', pos);
    words.push_back(options.substr(pos, end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return words;
}

ReaderChoice resolve_reader(const std::string& program_directory,
                            const std::optional<std::string>& form_name,
                            RunSettings& settings, std::ostream& err) {
  ReaderChoice choice;
  std::optional<std::string> forced;
  if (form_name) {
    choice.found =
        consult_reader_file(compose_path(program_directory, *form_name, ".mvr"),
                            forced, choice.viewer_command);
  }
  if (!choice.found) {
    choice.found =
        consult_reader_file(compose_path(program_directory, "default", ".mvr"),
                            forced, choice.viewer_command);
    if (!choice.found) return choice;
  }
  if (forced) walk_options(settings, split_forced_options(*forced), err);
  return choice;
}

std::string shell_quote(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

int start_viewer(const std::string& viewer_command,
                 const std::string& output_name) {
  return platform::run_command_line(viewer_command + " " +
                                    shell_quote(output_name));
}
