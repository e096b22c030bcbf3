// The settings of one run: what the command line and the forced options of
// the reader files ask for. The driver owns one set and passes it to the
// parts that read it.
#ifndef MERVALE_RUN_RUN_SETTINGS_H_
#define MERVALE_RUN_RUN_SETTINGS_H_

#include <optional>
#include <string>

// Where the document goes. Only the default output starts a viewer; -o and
// -d replace each other, and nothing brings the default back.
struct OutputTarget {
  enum class Kind {
    kDefault,    // formdata<ext> in the program directory
    kFile,       // -o: this path
    kDirectory,  // -d: a new formAA.AAA-style name in this directory
  };
  Kind kind = Kind::kDefault;
  std::string path;
};

struct RunSettings {
  bool html_mode = false;
  // CR LF (-t, the default), LF (-u) or CR (-m).
  std::string line_terminator = "\r\n";
  OutputTarget output;
  std::optional<std::string> output_ext;
  std::optional<std::string> data_file_name;
};

// True unless -o or -d was given.
inline bool launch_viewer(const RunSettings& settings) {
  return settings.output.kind == OutputTarget::Kind::kDefault;
}

#endif  // MERVALE_RUN_RUN_SETTINGS_H_
