#include "run/reader_resolution.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "test_files.h"

namespace {

TEST(SplitForcedOptions, RunsOfSpacesSeparateLikeOne) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_forced_options(""), Words{});
  EXPECT_EQ(split_forced_options("    "), Words{});
  EXPECT_EQ(split_forced_options("-h"), Words{"-h"});
  EXPECT_EQ(split_forced_options("   -h    -u  "), (Words{"-h", "-u"}));
  EXPECT_EQ(split_forced_options("-e\t.x -o a"), (Words{"-e\t.x", "-o", "a"}));
}

// Which file gives READER and which FORCEPAR, for every combination of a
// form reader file and default.mvr.
struct ResolveCase {
  std::string form_file;     // contents of order.mvr, or "-" for none
  std::string default_file;  // contents of default.mvr, or "-" for none
  bool found;
  std::string viewer;
  bool html;  // FORCEPAR -h applied
  bool lf;    // FORCEPAR -u applied
};

TEST(ResolveReader, FormFileWinsForReaderAndForcedOptionsFollowIt) {
  const ResolveCase cases[] = {
      {"-", "-", false, "", false, false},
      {"FORCEPAR: -h\n", "-", false, "", false, false},
      {"READER: show\nFORCEPAR: -h\n", "-", true, "show", true, false},
      {"READER: show\n", "READER: edit\nFORCEPAR: -u\n", true, "show", false,
       false},
      {"FORCEPAR: -u\n", "READER: edit\n", true, "edit", false, true},
      {"FORCEPAR: -u\n", "READER: edit\nFORCEPAR: -h\n", true, "edit", true,
       false},
      {"-", "READER: edit\nFORCEPAR:   -h    -u  \n", true, "edit", true, true},
      {"READER:\n", "READER: edit\n", true, "", false, false},
      {std::string(5000, 'x') + "\n", "READER: edit\n", true, "", false, false},
      // The long FORCEPAR line is found for FORCEPAR, but is too long a line
      // before READER: an empty viewer command, default.mvr not consulted.
      {"FORCEPAR: " + std::string(5000, 'x') + "\n", "READER: edit\n", true, "",
       false, false},
  };
  for (const ResolveCase& c : cases) {
    FakePlatform fake;
    if (c.form_file != "-") fake.files["/prog/order.mvr"] = c.form_file;
    if (c.default_file != "-") fake.files["/prog/default.mvr"] = c.default_file;
    RunSettings settings;
    ReaderChoice choice =
        resolve_reader(fake, {"/prog/"}, std::string("order"), settings);
    const std::string label =
        "form: " + c.form_file.substr(0, 30) + " default: " + c.default_file;
    EXPECT_EQ(choice.found, c.found) << label;
    EXPECT_EQ(choice.viewer_command, c.viewer) << label;
    EXPECT_EQ(settings.html_mode, c.html) << label;
    EXPECT_EQ(settings.line_terminator, c.lf ? "\n" : "\r\n") << label;
    EXPECT_EQ(fake.err, "") << label;
    EXPECT_EQ(fake.open_files(), 0u) << label;
  }
}

TEST(ResolveReader, ForcedOptionsOverrideTheCommandLine) {
  FakePlatform fake;
  fake.files["/prog/default.mvr"] =
      "READER: v\nFORCEPAR: -n -m -x -e .html keep -h\n";
  RunSettings settings;
  settings.html_mode = true;
  settings.line_terminator = "\n";
  ReaderChoice choice =
      resolve_reader(fake, {"/prog/"}, std::nullopt, settings);
  EXPECT_TRUE(choice.found);
  EXPECT_FALSE(settings.html_mode);  // -h stands behind "keep": never read
  EXPECT_EQ(settings.line_terminator, "\r");
  EXPECT_EQ(settings.output_ext.value_or("none"), ".html");
  EXPECT_EQ(fake.err, "Mervale: unknown parameter \"-x\" ignored.\n");
}

// resolve_reader for the form "order" on a machine holding `files`, whose
// reader files are looked for in /prog/, /user/ and /sys/.
ReaderChoice resolve_order(FakePlatform& fake,
                           const std::map<std::string, std::string>& files,
                           RunSettings& settings) {
  for (const auto& [path, contents] : files)
    fake.files[path] = contents;
  return resolve_reader(fake, {"/prog/", "/user/", "/sys/"},
                        std::string("order"), settings);
}

// default.mvr's keys each come from the first default.mvr in the search
// order that has a line for it; the form's own file still comes first for
// READER. `files` maps a path to its contents.
TEST(ResolveReader, EachDefaultKeyComesFromTheFirstDefaultFileThatHasIt) {
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    bool found;
    std::string viewer;
    bool html;  // FORCEPAR -h applied
    bool lf;    // FORCEPAR -u applied
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"a personal file with only FORCEPAR keeps the system's READER",
       {{"/user/default.mvr", "FORCEPAR: -u\n"},
        {"/sys/default.mvr", "READER: edit\nFORCEPAR: -h\n"}},
       true,
       "edit",
       false,
       true,
       {"/user/default.mvr", "/sys/default.mvr"}},
      {"a personal READER with the system's FORCEPAR",
       {{"/user/default.mvr", "READER: mine\n"},
        {"/sys/default.mvr", "READER: edit\nFORCEPAR: -h\n"}},
       true,
       "mine",
       true,
       false,
       {"/user/default.mvr", "/sys/default.mvr"}},
      {"the first file with every key ends the search",
       {{"/prog/default.mvr", "READER: a\nFORCEPAR: -u\nHIDE: x\n"},
        {"/sys/default.mvr", "READER: edit\nFORCEPAR: -h\n"}},
       true,
       "a",
       false,
       true,
       {"/prog/default.mvr"}},
      {"a too-long line before READER counts as READER",
       {{"/user/default.mvr", std::string(5000, 'x') + "\nREADER: no\n"},
        {"/sys/default.mvr", "READER: edit\nFORCEPAR: -h\n"}},
       true,
       "",
       false,
       false,
       {"/user/default.mvr"}},
      {"no READER in any default file",
       {{"/prog/default.mvr", "FORCEPAR: -u\n"},
        {"/sys/default.mvr", "# nothing\n"}},
       false,
       "",
       false,
       false,
       {"/prog/default.mvr", "/sys/default.mvr"}},
      {"the form's READER: default.mvr gives no FORCEPAR (only HIDE)",
       {{"/sys/order.mvr", "READER: show\n"},
        {"/prog/default.mvr", "READER: a\nFORCEPAR: -h\n"}},
       true,
       "show",
       false,
       false,
       {"/sys/order.mvr", "/prog/default.mvr"}},
      {"the form's FORCEPAR counts where no default file has one",
       {{"/sys/order.mvr", "FORCEPAR: -u\n"},
        {"/user/default.mvr", "READER: a\n"},
        {"/sys/default.mvr", "READER: b\n"}},
       true,
       "a",
       false,
       true,
       {"/sys/order.mvr", "/user/default.mvr", "/sys/default.mvr"}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    RunSettings settings;
    ReaderChoice choice = resolve_order(fake, c.files, settings);
    EXPECT_EQ(choice.found, c.found) << c.label;
    EXPECT_EQ(choice.viewer_command, c.viewer) << c.label;
    EXPECT_EQ(settings.html_mode, c.html) << c.label;
    EXPECT_EQ(settings.line_terminator, c.lf ? "\n" : "\r\n") << c.label;
    EXPECT_EQ(choice.files_read, c.read) << c.label;
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
  }
}

// HIDE comes from the form's own reader file when it has a HIDE line, else
// from the first default.mvr that has one, whichever file gave READER.
TEST(ResolveReader, HiddenFieldsComeFromTheFormsFileElseTheDefaults) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string label;
    std::map<std::string, std::string> files;
    Names hidden;
  };
  const Case cases[] = {
      {"the form's own HIDE wins",
       {{"/sys/order.mvr", "HIDE: token  honeypot \n"},
        {"/prog/default.mvr", "READER: v\nHIDE: other\n"}},
       {"token", "honeypot"}},
      {"an empty HIDE in the form's file hides nothing",
       {{"/sys/order.mvr", "HIDE:\nREADER: show\n"},
        {"/prog/default.mvr", "READER: v\nHIDE: other\n"}},
       {}},
      {"the form's file gives READER only: default.mvr's HIDE",
       {{"/prog/order.mvr", "READER: show\n"},
        {"/user/default.mvr", "HIDE: Form_Name\n"},
        {"/sys/default.mvr", "READER: v\nHIDE: other\n"}},
       {"Form_Name"}},
      {"no HIDE anywhere",
       {{"/prog/order.mvr", "READER: show\n"},
        {"/sys/default.mvr", "READER: v\n"}},
       {}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    RunSettings settings;
    ReaderChoice choice = resolve_order(fake, c.files, settings);
    EXPECT_TRUE(choice.found) << c.label;
    EXPECT_EQ(choice.hidden_fields, c.hidden) << c.label;
  }
  // Without a form name, default.mvr alone.
  FakePlatform fake;
  fake.files["/sys/default.mvr"] = "READER: v\nHIDE: a b\n";
  RunSettings settings;
  ReaderChoice choice =
      resolve_reader(fake, {"/prog/", "/sys/"}, std::nullopt, settings);
  EXPECT_EQ(choice.hidden_fields, (Names{"a", "b"}));
}

// Which viewer commands are run without the shell: only those whose words
// mean to the shell exactly what they say.
TEST(WordsWithoutShell, OnlyPlainWordsWithoutAnAssignmentFirst) {
  using Words = std::vector<std::string>;
  const std::pair<std::string, Words> direct[] = {
      {"true", {"true"}},
      {"less -R", {"less", "-R"}},
      {"xdg-open", {"xdg-open"}},
      {"/usr/bin/view.sh", {"/usr/bin/view.sh"}},
      {"./view", {"./view"}},
      {"vim  +10   -R ", {"vim", "+10", "-R"}},
      {"show --geometry=80x25 a,b:c@d%e_f",
       {"show", "--geometry=80x25", "a,b:c@d%e_f"}},
  };
  for (const auto& [command, words] : direct) {
    EXPECT_EQ(words_without_shell(command).value_or(Words{"(shell)"}), words)
        << command;
  }
  const std::string shell[] = {
      "LANG=C cat", "A=1",    "=x",          "a'b", "a\"b", "$EDITOR", "a`b`",
      "a\\b",       "~/view", "a #c",        "a*",  "a?",   "[ab]",    "a>b",
      "a<b",        "a|b",    "a;b",         "a&b", "(a)",  "{a}",     "a\tb",
      "!a",         "a^b",    "caf\xc3\xa9", "",    "   ",  "a\nb",    "a!b",
  };
  for (const std::string& command : shell) {
    EXPECT_EQ(words_without_shell(command), std::nullopt) << command;
  }
}

// A plain command starts its program directly, the document's name as it
// is the last word; one the platform can't start so, and one that needs
// the shell, go through the shell with the name quoted. The status is the
// viewer's either way.
TEST(StartViewer, DirectlyWhenItCanThroughTheShellOtherwise) {
  struct Case {
    std::string command;
    bool direct;
  };
  const Case cases[] = {
      {"show -R", true},
      {"builtin -R", false},           // no such program: the shell's builtin
      {"LANG=C show -R", false},       // an assignment
      {"show -R > /dev/null", false},  // a redirection
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.programs = {"show"};
    fake.command_status = 4;
    int status = -1;
    EXPECT_TRUE(start_viewer(fake, c.command, "/my docs/it's.txt", status))
        << c.command;
    EXPECT_EQ(status, 4) << c.command;
    if (c.direct) {
      EXPECT_EQ(fake.programs_run, (std::vector<std::vector<std::string>>{
                                       {"show", "-R", "/my docs/it's.txt"}}))
          << c.command;
      EXPECT_TRUE(fake.commands.empty()) << c.command;
    } else {
      EXPECT_TRUE(fake.programs_run.empty()) << c.command;
      EXPECT_EQ(
          fake.commands,
          std::vector<std::string>{
              c.command + " " + platform::quote_for_shell("/my docs/it's.txt")})
          << c.command;
    }
  }
  FakePlatform fake;
  fake.shell_missing = true;
  int status = -1;
  EXPECT_FALSE(start_viewer(fake, "nosuch", "/d.txt", status));
}

}  // namespace
