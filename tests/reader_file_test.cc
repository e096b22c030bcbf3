/*
 * Holds lookup_key and lookup_keys to exact results on real files that each test writes into its
 * own temporary directory. Hand-written cases first fix the result and value for one key, with
 * long lines placed around the limit of what the reading window holds. A sweep then moves the key
 * line across the window boundaries, and other tests cover paths that can't be read and files left
 * open. The lookup of several keys is checked mainly against lookup_key itself, so the single-key
 * tests are the base that its comparison rests on.
 */
#include "readerfile/reader_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_files.h"

namespace {

using namespace std::string_literals;

// Results are compared as text so that a failed expectation prints the enumerator's name instead
// of a bare number.
std::string result_name(LookupResult r) {
  switch (r) {
    case LookupResult::KEY_FOUND:
      return "LookupResult::KEY_FOUND";
    case LookupResult::KEY_ABSENT:
      return "LookupResult::KEY_ABSENT";
    case LookupResult::KEY_LINE_TOO_LONG:
      return "LookupResult::KEY_LINE_TOO_LONG";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return "?";
}

// The length leaves out any line break: callers add "\n" themselves, so line_of(4094) + "\n" is
// 4,095 characters in the file.
std::string line_of(std::size_t length, char c = 'x') {
  return std::string(length, c);
}

struct LookupCase {
  std::string label;
  std::string contents;
  LookupResult result;
  std::string value;  // expected on LookupResult::KEY_FOUND
};

TEST(LookupKey, FindsTheFirstKeyLineThroughTheWindow) {
  const std::string big_value = line_of(10000, 'v');
  // The limits differ by one: a first line may have 4,094 characters, a later one 4,093, and one
  // more gives KEY_LINE_TOO_LONG if the key has not been found by then. That limit is for lines
  // before the key line; the key's own value may run to 10,000. In "key cut right after its
  // colon", 4,086 characters and a line break put "READER:" at offsets 4,087 to 4,093. The cases
  // with a NUL need the s suffix, since a plain literal turned into a string would end at the NUL.
  const LookupCase cases[] = {
      {"no final line break", "READER: view.exe", LookupResult::KEY_FOUND,
       "view.exe"},
      {"empty value", "READER:\nX", LookupResult::KEY_FOUND, ""},
      {"empty value at end", "READER:", LookupResult::KEY_FOUND, ""},
      {"spaces trimmed", "READER:    show.exe   \n", LookupResult::KEY_FOUND,
       "show.exe"},
      {"tab kept", "READER:\tshow.exe\n", LookupResult::KEY_FOUND,
       "\tshow.exe"},
      {"blank before colon", "READER : x\n", LookupResult::KEY_ABSENT, ""},
      {"lower case", "reader: x\n", LookupResult::KEY_ABSENT, ""},
      {"leading spaces", "  READER: x\n", LookupResult::KEY_ABSENT, ""},
      {"key inside a line", "FORCEPAR: -h READER: x", LookupResult::KEY_ABSENT,
       ""},
      {"longer key first", "XREADER: a\nREADER: b\n", LookupResult::KEY_FOUND,
       "b"},
      {"first of two", "READER: one\nREADER: two\n", LookupResult::KEY_FOUND,
       "one"},
      {"after other lines", "# viewer\n\nFORCEPAR: -h\nREADER: v\n",
       LookupResult::KEY_FOUND, "v"},
      {"CR LF line ends", "FORCEPAR: -u\r\nREADER: edit  \r\nX\r\n",
       LookupResult::KEY_FOUND, "edit"},
      {"Ctrl-Z ends value", "READER: edit\x1a", LookupResult::KEY_FOUND,
       "edit"},
      {"Ctrl-Z hides later lines", "A: b\n\x1a\nREADER: edit\n",
       LookupResult::KEY_ABSENT, ""},
      {"empty file", "", LookupResult::KEY_ABSENT, ""},
      {"only carriage returns", line_of(20000, '\r'), LookupResult::KEY_ABSENT,
       ""},
      {"carriage returns do not end the text",
       line_of(9000, '\r') + "READER: x", LookupResult::KEY_FOUND, "x"},
      {"NUL before the key line", "a\0b\nREADER: z\n"s, LookupResult::KEY_FOUND,
       "z"},
      {"NUL cuts the value", "READER: a\0b\n"s, LookupResult::KEY_FOUND, "a"},
      {"value of 10,000 characters", "READER: " + big_value + "\nX",
       LookupResult::KEY_FOUND, big_value},
      {"long value at end of file", "a\nREADER: " + big_value,
       LookupResult::KEY_FOUND, big_value},
      {"long value in a later window",
       line_of(5000, '\n') + "READER: " + big_value + "  \nREADER: no",
       LookupResult::KEY_FOUND, big_value},
      {"long first line that is the key line",
       "READER: " + line_of(9000) + "\n", LookupResult::KEY_FOUND,
       line_of(9000)},
      {"first 4,095 characters without a line break",
       line_of(4095) + "\nREADER: x", LookupResult::KEY_LINE_TOO_LONG, ""},
      {"first line of 4,094", line_of(4094) + "\nREADER: x",
       LookupResult::KEY_FOUND, "x"},
      {"first line of 4,094 with CR LF", line_of(4094) + "\r\nREADER: x",
       LookupResult::KEY_FOUND, "x"},
      {"first line of 4,095", line_of(4095) + "\nREADER: x",
       LookupResult::KEY_LINE_TOO_LONG, ""},
      {"later line of 4,093", "a\n" + line_of(4093) + "\nREADER: x",
       LookupResult::KEY_FOUND, "x"},
      {"later line of 4,094", "a\n" + line_of(4094) + "\nREADER: x",
       LookupResult::KEY_LINE_TOO_LONG, ""},
      {"long line after the key", "READER: x\n" + line_of(20000),
       LookupResult::KEY_FOUND, "x"},
      {"key line cut by the window's end", line_of(4090) + "\nREADER: cut",
       LookupResult::KEY_FOUND, "cut"},
      {"key cut right after its colon", line_of(4086) + "\nREADER:  v",
       LookupResult::KEY_FOUND, "v"},
      {"longer key in a small and a large file",
       "XREADER: a\n" + line_of(3000) + "\n" + line_of(3000) + "\nREADER: b",
       LookupResult::KEY_FOUND, "b"},
  };
  TempDir dir;
  const std::string path = dir.file("test.mvr");
  for (const LookupCase& c : cases) {
    write_file(path, c.contents);
    // A marker that no case has as its value, so that a lookup that writes to its output without
    // finding the key is noticed.
    std::string value = "untouched";
    LookupResult r =
        lookup_key(platform::system_platform(), path, "READER", value);
    // EXPECT, not ASSERT, lets the remaining cases run after a failure; the label tells which case
    // it was.
    EXPECT_EQ(result_name(r), result_name(c.result)) << c.label;
    if (c.result == LookupResult::KEY_FOUND) {
      EXPECT_EQ(value, c.value) << c.label;
    } else {
      EXPECT_EQ(value, "untouched") << c.label;
    }
  }
}

TEST(LookupKey, KeyLinesAreFoundWhereverTheWindowCutsThem) {
  // A first line of up to 4,094 characters, then short lines, so that the
  // key line starts at every offset around the first and second window
  // boundaries.
  TempDir dir;
  const std::string path = dir.file("shift.mvr");
  // filler counts the line break, so the last round, 4,095, gives a first line of 4,094
  // characters, the longest that still fits.
  for (std::size_t filler = 4050; filler <= 4095; ++filler) {
    for (std::size_t second = 8150; second < 8200; second += 7) {
      std::string contents = line_of(filler - 1) + "\n";
      // Adds lines of 40 bytes and stops with the size at most 40 below second, and still under
      // it. With filler 4,050 and second 8,150 it stops at 8,130; the FORCEPAR line takes 13
      // bytes, so READER starts at 8,143.
      while (contents.size() + 40 < second)
        contents += line_of(39) + "\n";
      contents += "FORCEPAR: -h\nREADER: found here\nREADER: not this\n";
      write_file(path, contents);
      std::string value;
      // ASSERT ends the test at the first miss, as the loops build 368 files and one mistake could
      // fail many of them.
      ASSERT_EQ(lookup_key(platform::system_platform(), path, "READER", value),
                LookupResult::KEY_FOUND)
          << filler << " " << second;
      EXPECT_EQ(value, "found here");
      // value still holds "found here" from the lookup before, so this also shows that a found
      // value replaces the old text and is not appended to it.
      ASSERT_EQ(
          lookup_key(platform::system_platform(), path, "FORCEPAR", value),
          LookupResult::KEY_FOUND);
      EXPECT_EQ(value, "-h");
    }
  }
}

TEST(LookupKey, UnreadablePathsAreAbsent) {
  TempDir dir;
  std::string value;
  EXPECT_EQ(lookup_key(platform::system_platform(), dir.file("missing.mvr"),
                       "READER", value),
            LookupResult::KEY_ABSENT);
  // The directory itself exists, but it gives the same result as a missing file: callers get no
  // separate result for a failed read.
  EXPECT_EQ(lookup_key(platform::system_platform(), dir.path, "READER", value),
            LookupResult::KEY_ABSENT);
}

TEST(LookupKey, ClosesTheFileOnEveryPath) {
  TempDir dir;
  const std::string path = dir.file("f.mvr");
  // One file for each way a lookup can end: key found, end of file reached, a line too long, and a
  // value that runs on past the window.
  const std::pair<std::string, LookupResult> files[] = {
      {"READER: x", LookupResult::KEY_FOUND},
      {"nothing here", LookupResult::KEY_ABSENT},
      {line_of(5000), LookupResult::KEY_LINE_TOO_LONG},
      {"READER: " + line_of(10000), LookupResult::KEY_FOUND},
  };
  // Counted before the first lookup, so a difference at the end comes from what the loop left
  // open.
  const long before = open_file_count();
  for (const auto& [contents, expected] : files) {
    write_file(path, contents);
    std::string value;
    // Repeating makes a leak plain: one file left open per call would add 50 for each entry, 200
    // in all.
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(lookup_key(platform::system_platform(), path, "READER", value),
                expected);
    }
  }
  EXPECT_EQ(open_file_count(), before);
}

// One walk for several keys gives each key what a lookup of it alone
// gives, also when another key's line runs on past the window: that line
// is one before the later keys', and must fit in the window as any other.
TEST(LookupKeys, EachKeyGetsWhatItsOwnLookupGives) {
  const std::vector<std::string> fillers = {"", "a\n", line_of(3000) + "\n",
                                            line_of(4088) + "\n"};
  std::vector<std::string> files;
  for (const std::string& filler : fillers) {
    // A FORCEPAR line of every length around what fits in the window, with
    // and without a line break, followed or not by the other keys.
    for (std::size_t line = 4090; line <= 4096; ++line) {
      // "FORCEPAR: " is 10 characters, so the line has the wanted length without its two trailing
      // spaces and two more with them. For 4,090 that is 10 + 4,080 + 2 = 4,092, and the loop
      // covers 4,092 to 4,098.
      const std::string forcepar =
          "FORCEPAR: " + line_of(line - 10, 'f') + "  ";
      files.push_back(filler + forcepar + "\nREADER: r\nHIDE: a b");
      files.push_back(filler + forcepar);
      files.push_back(filler + forcepar + "\n");
      files.push_back(filler + "HIDE: h\n" + forcepar + "\nREADER: r\n");
    }
    files.push_back(filler + "FORCEPAR: " + line_of(10000, 'f') +
                    "\nREADER: r\n");
    files.push_back(filler + "READER: r\nFORCEPAR: " + line_of(10000, 'f'));
    files.push_back(filler + "FIELDS: a\n" + line_of(5000) + "\nREADER: r");
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
    // and the F of FIELDS is one.
    files.push_back(filler +
                    "READER: one\r\nREADER: two\r\nHIDE:\x1a"
                    "FIELDS:");
  }
  // The keys are asked for in an order that differs from that of the lines in several files, so a
  // result must not depend on the two agreeing.
  const std::string_view names[] = {"FORCEPAR", "READER", "HIDE", "FIELDS"};
  TempDir dir;
  const std::string path = dir.file("keys.mvr");
  for (const std::string& contents : files) {
    write_file(path, contents);
    // Built anew for each file, so no result or value is carried over from the file before.
    std::vector<KeyLookup> keys;
    for (std::string_view name : names)
      keys.push_back({name, {}, {}});
    // True is expected for all these files, also where a key is absent or a line too long: those
    // outcomes stand in each key's own result.
    ASSERT_TRUE(lookup_keys(platform::system_platform(), path, keys));
    const std::string label =
        std::to_string(contents.size()) + " " + visible(contents.substr(0, 20));
    for (const KeyLookup& got : keys) {
      std::string value;
      const LookupResult alone =
          lookup_key(platform::system_platform(), path, got.key, value);
      EXPECT_EQ(result_name(got.result), result_name(alone))
          << got.key << " in " << label;
      // Values are compared only for a found key; for the other results this test asks nothing of
      // got.value.
      if (alone == LookupResult::KEY_FOUND) {
        EXPECT_EQ(got.value, value) << got.key << " in " << label;
      }
    }
  }
  // The cases that decide, spelt out: a later line of 4,093 characters
  // before READER fits, one of 4,094 does not.
  auto reader_after = [&](std::size_t forcepar_line) {
    write_file(path,
               "a\nFORCEPAR: " + line_of(forcepar_line - 10) + "\nREADER: r\n");
    std::vector<KeyLookup> keys = {{"FORCEPAR", {}, {}}, {"READER", {}, {}}};
    lookup_keys(platform::system_platform(), path, keys);
    EXPECT_EQ(result_name(keys[0].result),
              result_name(LookupResult::KEY_FOUND));
    EXPECT_EQ(keys[0].value.size(), forcepar_line - 10);
    return keys[1].result;
  };
  EXPECT_EQ(result_name(reader_after(4093)),
            result_name(LookupResult::KEY_FOUND));
  EXPECT_EQ(result_name(reader_after(4094)),
            result_name(LookupResult::KEY_LINE_TOO_LONG));
}

TEST(LookupKeys, AFileThatCanNotBeOpenedLeavesEveryKeyAbsent) {
  TempDir dir;
  // Starts out as found with an old value, so KEY_ABSENT afterwards can only have been set by the
  // call.
  std::vector<KeyLookup> keys = {{"READER", LookupResult::KEY_FOUND, "old"}};
  EXPECT_FALSE(
      lookup_keys(platform::system_platform(), dir.file("missing"), keys));
  EXPECT_EQ(result_name(keys[0].result), result_name(LookupResult::KEY_ABSENT));
  EXPECT_FALSE(lookup_keys(platform::system_platform(), dir.path, keys));
}

}  // namespace
