/*
 * Finds a form's viewer command, template field names and forced options in the reader files, and
 * starts the viewer. The form's own file is consulted first and the default one only when that
 * gave no READER. Forced options gather in one optional across both files and reach the settings
 * only once a READER was found.
 */
#include "run/reader_resolution.h"

#include "common/paths.h"
#include "platform/platform.h"
#include "readerfile/reader_file.h"
#include "run/config_dirs.h"
#include "run/options.h"

namespace {

// Looks up FORCEPAR and then READER in one reader file. A FORCEPAR that is
// found replaces `forced`; a READER lookup that ended on a too-long line
// counts as found, with an empty command.
bool consult_reader_file(platform::Platform& system, const std::string& path,
                         bool form_file, std::optional<std::string>& forced,
                         ReaderChoice& choice) {
  std::string value;
  bool opened = false;
  choice.files_sought.push_back(path);
  if (lookup_key(system, path, "FORCEPAR", value, &opened) ==
      LookupResult::KEY_FOUND) {
    forced = value;
  }
  // Only the first lookup reports whether the file opened, so its path is recorded once although
  // up to three lookups go through it.
  if (opened) choice.files_read.push_back(path);
  if (form_file) {
    value.clear();
    if (lookup_key(system, path, "FIELDS", value) == LookupResult::KEY_FOUND) {
      choice.template_fields = value;
    }
  }
  value.clear();
  LookupResult reader = lookup_key(system, path, "READER", value);
  // What FORCEPAR and FIELDS gave above is kept on this return, so a form file without READER
  // still contributes both.
  if (reader == LookupResult::KEY_ABSENT) return false;
  choice.viewer_command =
      reader == LookupResult::KEY_FOUND ? value : std::string();
  return true;
}

// Consults the reader file `base`.mvr from the first of `config_dirs` that
// holds it. Where none does, every place it was looked for is recorded.
bool consult_first(platform::Platform& system,
                   const std::vector<std::string>& config_dirs,
                   const std::string& base, bool form_file,
                   std::optional<std::string>& forced, ReaderChoice& choice) {
  // The first directory that holds the file settles the matter: if that copy has no READER, copies
  // in later directories are not tried.
  std::optional<std::string> path =
      find_config_file(system, config_dirs, base, ".mvr");
  if (path) {
    return consult_reader_file(system, *path, form_file, forced, choice);
  }
  for (const std::string& dir : config_dirs) {
    choice.files_sought.push_back(compose_path(dir, base, ".mvr"));
  }
  return false;
}

}  // namespace

// The words are views into `options`, whose text must outlive them. Quotes mean nothing here, so a
// value can't contain a space: "-u  -o x" gives "-u", "-o" and "x".
std::vector<std::string_view> split_forced_options(std::string_view options) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (true) {
    pos = options.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = options.find(' ', pos);
    // For the last word `end` is npos, and substr cuts the oversized length down to what is left.
    words.push_back(options.substr(pos, end - pos));
    if (end == std::string_view::npos) break;
    pos = end;
  }
  return words;
}

ReaderChoice resolve_reader(platform::Platform& system,
                            const std::vector<std::string>& config_dirs,
                            const std::optional<std::string>& form_name,
                            RunSettings& settings) {
  ReaderChoice choice;
  std::optional<std::string> forced;
  if (form_name) {
    choice.found =
        consult_first(system, config_dirs, *form_name, true, forced, choice);
  }
  if (!choice.found) {
    choice.found =
        consult_first(system, config_dirs, "default", false, forced, choice);
    // Leaving here drops any forced options, and the settings stay as the command line made them.
    if (!choice.found) return choice;
  }
  if (forced) walk_options(settings, split_forced_options(*forced), system);
  return choice;
}

bool start_viewer(platform::Platform& system, const std::string& viewer_command,
                  const std::string& output_name) {
  // The viewer command goes in as written, so it can carry arguments of its own; only the
  // document's name is quoted.
  return system.run_command_line(viewer_command + " " +
                                 platform::quote_for_shell(output_name));
}
