#include "run/reader_resolution.h"

#include <gtest/gtest.h>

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

}  // namespace
