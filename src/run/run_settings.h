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
    kFile,       // -o: this path ("-": standard output)
    kDirectory,  // -d: a new formAA.AAA-style name in this directory
    kAppend,     // -a: appended to the log at this path
  };
  Kind kind = Kind::kDefault;
  std::string path;
};

// The data styles, which list the fields as data for a program to read
// instead of as a document for a person; none for plain text or HTML.
enum class DataStyle {
  kNone,
  kJson,  // -j
  kCsv,   // -c
};

struct RunSettings {
  // -h, -n, -j and -c each choose the style, the last one given winning: a
  // data style leaves html_mode off.
  bool html_mode = false;
  DataStyle data_style = DataStyle::kNone;
  // CR LF (-t, the default), LF (-u) or CR (-m).
  std::string line_terminator = "\r\n";
  OutputTarget output;
  std::optional<std::string> output_ext;
  std::optional<std::string> data_file_name;
};

// As the data file's name, standard input; as -o's, standard output.
constexpr const char* kStandardStreamName = "-";

// True unless -o or -d was given.
inline bool launch_viewer(const RunSettings& settings) {
  return settings.output.kind == OutputTarget::Kind::kDefault;
}

#endif  // MERVALE_RUN_RUN_SETTINGS_H_
