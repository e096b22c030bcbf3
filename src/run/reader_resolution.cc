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

// Takes what a reader file gave for one key. A FORCEPAR that is found
// replaces `forced`; a READER that ended on a too-long line counts as
// found, with an empty command. False when the file has no line for it.
bool take_key(const KeyLookup& lookup, std::optional<std::string>& forced,
              ReaderChoice& choice) {
  if (lookup.result == LookupResult::KEY_ABSENT) return false;
  const bool found = lookup.result == LookupResult::KEY_FOUND;
  if (lookup.key == "FORCEPAR") {
    if (found) forced = lookup.value;
  } else if (lookup.key == "READER") {
    choice.viewer_command = found ? lookup.value : std::string();
    // The file being taken from was the last one read.
    choice.reader_file = choice.files_read.back();
    choice.found = true;
  } else if (lookup.key == "FIELDS") {
    if (found) choice.template_fields = lookup.value;
  } else if (lookup.key == "HIDE") {
    if (found) {
      for (std::string_view name : split_forced_options(lookup.value)) {
        choice.hidden_fields.emplace_back(name);
      }
    }
  }
  return true;
}

// Takes each of `keys` from the first default.mvr of `config_dirs` that has
// a line for it, reading each file once and no further file than needed.
void consult_defaults(platform::Platform& system,
                      const std::vector<std::string>& config_dirs,
                      std::vector<KeyLookup> keys,
                      std::optional<std::string>& forced,
                      ReaderChoice& choice) {
  for (const std::string& dir : config_dirs) {
    if (keys.empty()) return;
    std::string path = compose_path(dir, "default", ".mvr");
    choice.files_sought.push_back(path);
    if (!lookup_keys(system, path, keys)) continue;
    choice.files_read.push_back(std::move(path));
    std::vector<KeyLookup> still_wanted;
    for (KeyLookup& lookup : keys) {
      if (!take_key(lookup, forced, choice)) {
        still_wanted.push_back({lookup.key, {}, {}});
      }
    }
    keys = std::move(still_wanted);
  }
}

}  // namespace

std::string default_reader_file(platform::Platform& system,
                                const std::vector<std::string>& config_dirs) {
  ReaderChoice choice;
  std::optional<std::string> forced;
  consult_defaults(system, config_dirs, {{"READER", {}, {}}}, forced, choice);
  return choice.reader_file;
}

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
  bool form_hides = false;
  if (form_name) {
    std::vector<KeyLookup> keys = {{"FORCEPAR", {}, {}},
                                   {"READER", {}, {}},
                                   {"FIELDS", {}, {}},
                                   {"HIDE", {}, {}}};
    if (consult_first(system, config_dirs, *form_name, keys, choice)) {
      for (const KeyLookup& lookup : keys) {
        if (take_key(lookup, forced, choice) && lookup.key == "HIDE") {
          form_hides = true;
        }
      }
    }
  }
  // A form whose own file names its viewer takes its forced options from
  // that file alone; its HIDE, where it has one, wins.
  std::vector<KeyLookup> from_defaults;
  if (!choice.found) {
    from_defaults.push_back({"FORCEPAR", {}, {}});
    from_defaults.push_back({"READER", {}, {}});
  }
  if (!form_hides) from_defaults.push_back({"HIDE", {}, {}});
  consult_defaults(system, config_dirs, std::move(from_defaults), forced,
                   choice);
  if (!choice.found) return choice;
  if (forced) walk_options(settings, split_forced_options(*forced), system);
  return choice;
}

std::optional<std::vector<std::string>> words_without_shell(
    std::string_view viewer_command) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') ||
           std::string_view(" _./,:@%+=-").find(c) != std::string_view::npos;
  };
  for (char c : viewer_command) {
    if (!plain(c)) return std::nullopt;
  }
  std::vector<std::string> words;
  for (std::string_view word : split_forced_options(viewer_command)) {
    words.emplace_back(word);
  }
  if (words.empty() || words[0].find('=') != std::string::npos) {
    return std::nullopt;
  }
  return words;
}

bool start_viewer(platform::Platform& system, const std::string& viewer_command,
                  const std::string& output_name, int& status) {
  if (std::optional<std::vector<std::string>> words =
          words_without_shell(viewer_command)) {
    words->push_back(output_name);
    // Not found, or not a program the system loads itself: the shell then
    // runs it, and gives the same status and messages it always gave.
    if (system.run_program(*words, status)) return true;
  }
  return system.run_command_line(
      viewer_command + " " + platform::quote_for_shell(output_name), status);
}
