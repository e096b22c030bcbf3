#include "platform/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "test_files.h"

namespace {

platform::Platform& sys = platform::system_platform();

TEST(UniqueName, TakesTheFirstFreeNameLastLetterFastest) {
  TempDir dir;
  const std::string pattern = dir.file("formXXXXXX");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.AAA"));
  write_file(dir.file("formAA.AAA"), "");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.AAB"));
  for (char c = 'B'; c <= 'Z'; ++c) {
    write_file(dir.file(std::string("formAA.AA") + c), "");
  }
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.ABA"));
  // A dangling link takes its name too.
  ASSERT_EQ(symlink("nowhere", dir.file("formAA.ABA").c_str()), 0);
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.ABB"));
  EXPECT_EQ(platform::unique_name(sys, dir.file("formXXXXX")), "");
}

TEST(CreateForWriting, ExclusiveNeverTouchesAnExistingFile) {
  TempDir dir;
  write_file(dir.file("kept"), "precious");
  platform::File file;
  EXPECT_EQ(sys.create_for_writing(dir.file("kept"),
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kExists);
  EXPECT_EQ(read_file(dir.file("kept")), "precious");
  EXPECT_EQ(sys.create_for_writing(dir.file("missing/x"),
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kFailed);
  EXPECT_EQ(
      sys.create_for_writing(dir.path, platform::CreateMode::kTruncate, file),
      platform::CreateResult::kFailed);
}

TEST(OpenForReading, RefusesDirectoriesAndMissingFiles) {
  TempDir dir;
  EXPECT_FALSE(sys.open_for_reading(dir.path).is_open());
  EXPECT_FALSE(sys.open_for_reading(dir.file("missing")).is_open());
  EXPECT_EQ(sys.last_error(), "No such file or directory");
}

TEST(ProgramPath, FindsABareNameThroughPath) {
  TempDir dir;
  const std::string bin = dir.file("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_file(bin + "/mervale", "#!/bin/sh\n");
  ASSERT_EQ(chmod((bin + "/mervale").c_str(), 0755), 0);
  // Not executable: skipped, as the shell skips it.
  write_file(dir.file("mervale"), "");

  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", (dir.path + ":" + bin + "/:/nonexistent").c_str(), 1);
  EXPECT_EQ(sys.program_path("mervale"), bin + "/mervale");
  EXPECT_EQ(sys.program_path("./mervale"), "./mervale");
  EXPECT_EQ(sys.program_path("unknown-program"), "unknown-program");
  setenv("PATH", saved.c_str(), 1);
}

TEST(QuoteForShell, TheShellReadsBackTheExactName) {
  EXPECT_EQ(platform::quote_for_shell("plain"), "'plain'");
  EXPECT_EQ(platform::quote_for_shell("it's"), "'it'\\''s'");
  EXPECT_EQ(platform::quote_for_shell(""), "''");
}

}  // namespace
