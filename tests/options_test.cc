#include "run/options.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace {

std::string opt(const std::optional<std::string>& value) {
  return value ? "[" + *value + "]" : "none";
}

// The settings as one line, so a table row can say what a walk must give.
std::string describe(const RunSettings& s) {
  std::string eol = s.line_terminator == "\r\n" ? "crlf"
                    : s.line_terminator == "\n" ? "lf"
                    : s.line_terminator == "\r" ? "cr"
                                                : "?";
  std::string out = s.output.kind == OutputTarget::Kind::kFile
                        ? "[" + s.output.path + "]"
                    : s.output.kind == OutputTarget::Kind::kDirectory
                        ? "dir[" + s.output.path + "]"
                    : s.output.kind == OutputTarget::Kind::kAppend
                        ? "log[" + s.output.path + "]"
                        : "none";
  std::string style = s.html_mode ? " html" : " plain";
  if (s.data_style == DataStyle::kJson) style = s.html_mode ? " ?" : " json";
  if (s.data_style == DataStyle::kCsv) style = s.html_mode ? " ?" : " csv";
  return eol + style + " out=" + out +
         " ext=" + opt(s.output_ext) +
         (launch_viewer(s) ? " view" : " noview") +
         " data=" + opt(s.data_file_name);
}

std::vector<std::string_view> split(const std::string& line) {
  std::vector<std::string_view> words;
  std::string_view rest(line);
  while (!rest.empty()) {
    std::size_t space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return words;
}

struct WalkCase {
  std::string words;
  std::string settings;
  std::string messages;
};

TEST(WalkOptions, AppliesTheOptionTable) {
  const WalkCase cases[] = {
      {"form.dat", "crlf plain out=none ext=none view data=[form.dat]", ""},
      {"-u form.dat", "lf plain out=none ext=none view data=[form.dat]", ""},
      {"-U -M", "cr plain out=none ext=none view data=none", ""},
      {"-m -t", "crlf plain out=none ext=none view data=none", ""},
      {"-h f", "crlf html out=none ext=none view data=[f]", ""},
      {"-H -N f", "crlf plain out=none ext=none view data=[f]", ""},
      {"-help f", "crlf html out=none ext=none view data=[f]", ""},
      {"-output x f", "crlf plain out=[x] ext=none noview data=[f]", ""},
      {"-o x f", "crlf plain out=[x] ext=none noview data=[f]", ""},
      {"-e .lst f", "crlf plain out=none ext=[.lst] view data=[f]", ""},
      {"-E lst -e .x f", "crlf plain out=none ext=[.x] view data=[f]", ""},
      // Words behind the data file's name are never looked at.
      {"form.dat -h", "crlf plain out=none ext=none view data=[form.dat]", ""},
      {"a.dat b.dat", "crlf plain out=none ext=none view data=[a.dat]", ""},
      {"form.dat -o", "crlf plain out=none ext=none view data=[form.dat]", ""},
      // An option's value is taken even when it looks like an option.
      {"-o -h f", "crlf plain out=[-h] ext=none noview data=[f]", ""},
      // A value option as the last word takes the empty text.
      {"-h -e", "crlf html out=none ext=[] view data=none", ""},
      {"-o", "crlf plain out=[] ext=none noview data=none", ""},
      // -o and -d replace each other; the walk only records the directory.
      {"-o x -d y f", "crlf plain out=dir[y] ext=none noview data=[f]", ""},
      {"-d y -o x f", "crlf plain out=[x] ext=none noview data=[f]", ""},
      {"-D y/ f", "crlf plain out=dir[y/] ext=none noview data=[f]", ""},
      {"-x f", "crlf plain out=none ext=none view data=[f]",
       "Mervale: unknown parameter \"-x\" ignored.\n"},
      {"-Q f", "crlf plain out=none ext=none view data=[f]",
       "Mervale: unknown parameter \"-Q\" ignored.\n"},
      // "-" alone is standard input, the data file; "-o -" is standard
      // output.
      {"- -Q f", "crlf plain out=none ext=none view data=[-]", ""},
      {"-o - -", "crlf plain out=[-] ext=none noview data=[-]", ""},
      // -h, -n, -j and -c choose the style, the last one given winning.
      {"-j f", "crlf json out=none ext=none view data=[f]", ""},
      {"-csv f", "crlf csv out=none ext=none view data=[f]", ""},
      {"-JSON -h f", "crlf html out=none ext=none view data=[f]", ""},
      {"-h -C f", "crlf csv out=none ext=none view data=[f]", ""},
      {"-c -j -n f", "crlf plain out=none ext=none view data=[f]", ""},
      // -a takes a log's name and replaces -o and -d, as they replace it.
      {"-a log.csv f", "crlf plain out=log[log.csv] ext=none noview data=[f]",
       ""},
      {"-o x -append y f", "crlf plain out=log[y] ext=none noview data=[f]",
       ""},
      {"-a y -d x f", "crlf plain out=dir[x] ext=none noview data=[f]", ""},
      // The second-letter rule holds for every word but the whole words
      // --help and --version, which only the command line knows.
      {"--help f", "crlf plain out=none ext=none view data=[f]",
       "Mervale: unknown parameter \"--help\" ignored.\n"},
      {"--v f", "crlf plain out=none ext=none view data=[f]",
       "Mervale: unknown parameter \"--v\" ignored.\n"},
  };
  for (const WalkCase& c : cases) {
    RunSettings settings;
    FakePlatform fake;
    walk_options(settings, split(c.words), fake);
    EXPECT_EQ(describe(settings), c.settings) << "words: " << c.words;
    EXPECT_EQ(fake.err, c.messages) << "words: " << c.words;
  }
}

TEST(UniquePatternFor, AddsOneSeparatorAndTheSixXs) {
  const std::string sep(1, platform::kDirSeparator);
  EXPECT_EQ(unique_pattern_for("out"), "out" + sep + "formXXXXXX");
  EXPECT_EQ(unique_pattern_for("out/"), "out/formXXXXXX");
  // An empty directory name is the current directory, never the root.
  EXPECT_EQ(unique_pattern_for(""), "formXXXXXX");
}

TEST(WalkCommandLine, HelpAndVersionEndTheWalkOnlyAsWholeWords) {
  struct Case {
    std::string words;
    CommandLineEnd end;
    std::string settings;
  };
  const Case cases[] = {
      {"--help", CommandLineEnd::kHelp,
       "crlf plain out=none ext=none view data=none"},
      {"-u --version f", CommandLineEnd::kVersion,
       "lf plain out=none ext=none view data=none"},
      {"-help f", CommandLineEnd::kRun,
       "crlf html out=none ext=none view data=[f]"},
      // As a value, or behind the data file's name, it is no option.
      {"-o --help f", CommandLineEnd::kRun,
       "crlf plain out=[--help] ext=none noview data=[f]"},
      {"f --help", CommandLineEnd::kRun,
       "crlf plain out=none ext=none view data=[f]"},
  };
  for (const Case& c : cases) {
    RunSettings settings;
    FakePlatform fake;
    EXPECT_EQ(walk_command_line(settings, split(c.words), fake), c.end)
        << c.words;
    EXPECT_EQ(describe(settings), c.settings) << c.words;
    EXPECT_EQ(fake.err, "") << c.words;
  }
}

}  // namespace
