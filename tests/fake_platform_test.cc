// The fake machine's standard streams, which whole runs in process feed and
// read: what standard input holds is read once, by whichever File reads it,
// and whatever goes to standard output lands in `out`.
#include "fake_platform.h"

#include <gtest/gtest.h>

namespace {

TEST(FakePlatform, StandardInputIsFedAndStandardOutputCaptured) {
  FakePlatform fake;
  fake.in = "a=1&b=2";
  {
    platform::File first = fake.standard_input();
    char two[2];
    ASSERT_EQ(fake.read_some(first, two, 2), 2);
    // A second File goes on where the first stopped: one stream.
    platform::File second = fake.standard_input();
    platform::Contents rest;
    ASSERT_TRUE(fake.read_to_end(second, rest));
    EXPECT_EQ(rest.bytes, "1&b=2");
  }
  fake.write_stdout("text ");
  {
    platform::File out = fake.standard_output();
    ASSERT_TRUE(fake.write_all(out, "document", 8));
    EXPECT_TRUE(fake.close(out));
  }
  EXPECT_EQ(fake.out, "text document");
  EXPECT_EQ(fake.open_files(), 0u);
  EXPECT_TRUE(fake.files.empty());

  // A failing read of standard input, and a pipe nobody reads.
  FakePlatform failing;
  failing.in = "a=1";
  failing.read_fails_path = FakePlatform::kStandardInput;
  failing.read_fails_after = 1;
  failing.stdout_broken = true;
  platform::File in = failing.standard_input();
  platform::Contents contents;
  EXPECT_FALSE(failing.read_to_end(in, contents));
  EXPECT_EQ(failing.last_error(), "Input/output error");
  platform::File out = failing.standard_output();
  EXPECT_FALSE(failing.write_all(out, "x", 1));
  EXPECT_FALSE(failing.write_stdout("x"));
  EXPECT_EQ(failing.last_error(), "Broken pipe");
  EXPECT_EQ(failing.out, "");
}

}  // namespace
