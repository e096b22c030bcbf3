// The settings of one run: what the command line and the forced options of
// the reader files ask for. The driver owns one set and passes it to the
// parts that read it.
#ifndef MERVALE_RUN_RUN_SETTINGS_H_
#define MERVALE_RUN_RUN_SETTINGS_H_

#include <optional>
#include <string>

struct RunSettings {
  bool html_mode = false;
  // CR LF (-t, the default), LF (-u) or CR (-m).
  std::string line_terminator = "\r\n";
  // The document's path; settled at the latest when the output is opened.
  std::optional<std::string> output_name;
  // Set with -d: the output_name came from the unique-name service and this
  // is the pattern it was made from, so that the file can be created
  // exclusively and the next free name taken if one appears meanwhile.
  std::optional<std::string> unique_pattern;
  std::optional<std::string> output_ext;
  // Turned off by -o and -d; nothing turns it on again.
  bool launch_viewer = true;
  std::optional<std::string> data_file_name;
};

#endif  // MERVALE_RUN_RUN_SETTINGS_H_
