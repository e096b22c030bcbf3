#include "run/reader_resolution.h"

#include "common/paths.h"
#include "platform/platform.h"
#include "readerfile/reader_file.h"
#include "run/config_dirs.h"
#include "run/options.h"

namespace {

// Looks up `keys` in `base`.mvr of the first of `config_dirs` that holds
// one that can be opened, in one reading of that file. Records each place
// looked in, and the file read. False when no directory holds one.
bool consult_first(platform::Platform& system,
                   const std::vector<std::string>& config_dirs,
                   const std::string& base, std::vector<KeyLookup>& keys,
                   ReaderChoice& choice) {
  for (const std::string& dir : config_dirs) {
    std::string path = compose_path(dir, base, ".mvr");
    choice.files_sought.push_back(path);
    if (lookup_keys(system, path, keys)) {
      choice.files_read.push_back(std::move(path));
      return true;
    }
  }
  return false;
}

// A FORCEPAR that is found replaces `forced`; a READER that ended on a
// too-long line counts as found, with an empty command. Returns whether
// READER was found.
bool take_forced_and_reader(const KeyLookup& forcepar, const KeyLookup& reader,
                            std::optional<std::string>& forced,
                            ReaderChoice& choice) {
  if (forcepar.result == LookupResult::KEY_FOUND) forced = forcepar.value;
  if (reader.result == LookupResult::KEY_ABSENT) return false;
  choice.viewer_command =
      reader.result == LookupResult::KEY_FOUND ? reader.value : std::string();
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

ReaderChoice resolve_reader(platform::Platform& system,
                            const std::vector<std::string>& config_dirs,
                            const std::optional<std::string>& form_name,
                            RunSettings& settings) {
  ReaderChoice choice;
  std::optional<std::string> forced;
  if (form_name) {
    std::vector<KeyLookup> keys(3);
    keys[0].key = "FORCEPAR";
    keys[1].key = "READER";
    keys[2].key = "FIELDS";
    if (consult_first(system, config_dirs, *form_name, keys, choice)) {
      if (keys[2].result == LookupResult::KEY_FOUND) {
        choice.template_fields = keys[2].value;
      }
      choice.found = take_forced_and_reader(keys[0], keys[1], forced, choice);
    }
  }
  if (!choice.found) {
    std::vector<KeyLookup> keys(2);
    keys[0].key = "FORCEPAR";
    keys[1].key = "READER";
    if (consult_first(system, config_dirs, "default", keys, choice)) {
      choice.found = take_forced_and_reader(keys[0], keys[1], forced, choice);
    }
    if (!choice.found) return choice;
  }
  if (forced) walk_options(settings, split_forced_options(*forced), system);
  return choice;
}

bool start_viewer(platform::Platform& system, const std::string& viewer_command,
                  const std::string& output_name) {
  return system.run_command_line(viewer_command + " " +
                                 platform::quote_for_shell(output_name));
}
