// Ties a form to its configuration: the viewer command and the forced
// options from the form's reader file "<form name>.mvr" or "default.mvr",
// and the launch of that viewer on the finished document.
#ifndef MERVALE_RUN_READER_RESOLUTION_H_
#define MERVALE_RUN_READER_RESOLUTION_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/run_settings.h"

struct ReaderChoice {
  bool found = false;
  // The reader files that could be opened, in the order they were read.
  std::vector<std::string> files_read;
  // The reader files looked for, in order.
  std::vector<std::string> files_sought;
  // The FIELDS value of the form's own reader file: the names its template
  // uses. Absent when that file has no FIELDS line (or there is no such
  // file); default.mvr plays no part.
  std::optional<std::string> template_fields;
  // The HIDE value's names, which the default layout leaves out: from the
  // form's own reader file when it has a HIDE line, else from the first
  // default.mvr that has one.
  std::vector<std::string> hidden_fields;
  // The reader file that gave the READER value.
  std::string reader_file;
  // The READER value; may be empty (a READER line with nothing behind the
  // colon, or a reader file whose lines before READER were too long).
  std::string viewer_command;
};

// Looks up FORCEPAR, READER, FIELDS and HIDE in the form's reader file (when
// there is a form name), the first "<form name>.mvr" of `config_dirs` (see
// config_dirs.h), and then in default.mvr, each key of which comes from the
// first default.mvr of `config_dirs` that has a line for it. The form's
// file wins for READER, and its FORCEPAR counts when it also gives READER or
// no default.mvr has one; its HIDE counts whenever it has one. On found,
// applies the forced options through the option handler, after the command
// line, so they override it. Not found means no READER in any of these files:
// the run then writes nothing.
ReaderChoice resolve_reader(platform::Platform& system,
                            const std::vector<std::string>& config_dirs,
                            const std::optional<std::string>& form_name,
                            RunSettings& settings);

// The default.mvr of `config_dirs` that gives READER, as resolve_reader
// takes it for a form without a reader file of its own; empty when none
// does. Nothing is applied.
std::string default_reader_file(platform::Platform& system,
                                const std::vector<std::string>& config_dirs);

// The forced options split into words at runs of spaces.
std::vector<std::string_view> split_forced_options(std::string_view options);

// The words of a viewer command that needs no command interpreter, split
// at runs of spaces: one made only of ASCII letters, digits, spaces and
// "_./,:@%+=-", whose first word holds no '=' (which the shell takes for an
// assignment). None for any other command: a quote, '$', a backquote, '\',
// '~', '#', a glob, a redirection or a separator gives the words a meaning
// only the shell knows.
std::optional<std::vector<std::string>> words_without_shell(
    std::string_view viewer_command);

// Runs the viewer on the output file and waits for it: directly, with the
// output name as its last argument, when the command needs no command
// interpreter (see words_without_shell) and its program can be started so;
// else "<viewer command> <quoted output name>" through the interpreter, as
// a builtin or a script without "#!" needs. Returns true when the viewer
// was started, with its exit status (the same either way) in `status`.
bool start_viewer(platform::Platform& system, const std::string& viewer_command,
                  const std::string& output_name, int& status);

#endif  // MERVALE_RUN_READER_RESOLUTION_H_
