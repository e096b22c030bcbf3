#include "output/template.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using namespace std::string_literals;

struct SubstituteCase {
  std::string data;
  std::string template_text;
  std::string expected;
};

TEST(SubstituteFields, ReplacesLongestNamesFirst) {
  const SubstituteCase cases[] = {
      {"NAME=Ann", "Dear NAME,", "Dear Ann,"},
      {"NAME=Ann&NAMES=x,+y", "NAMES and NAME", "x, y and Ann"},
      {"NAME=Ann&NAMES=x,+y", "NAMESNAMENAMES", "x, yAnnx, y"},
      {"a=X", "banana", "bXnXnX"},
      // A shorter name is replaced inside a longer one's value too.
      {"a=X&long=cat", "long", "cXt"},
      {"aa=X", "aaa", "Xa"},
      {"title=na&name=Ann", "titleme", "Ann"},
      {"x", "axb", "ab"},
      {"Form_Name=order&q=1", "Form: Form_Name", "Form: order"},
      {"k=1&k=2", "k k", "1 1"},
      {"k=k2&k=3", "k", "32"},
      {"=x&&+++=y", "abc", "abc"},
      {"a=1", "", ""},
      {"zz=1", "no names\r\nhere\r\n", "no names\r\nhere\r\n"},
      {"b=2", "a b\0b"s, "a 2"},
      {"v=%3Cb%3E%26", "[v]", "[<b>&]"},
  };
  for (const SubstituteCase& c : cases) {
    FieldTable table = parse_form_data(c.data);
    EXPECT_EQ(visible(substitute_fields(c.template_text, table, false)
                          .value_or("(too large)")),
              visible(c.expected))
        << "data: " << c.data << " template: " << visible(c.template_text);
  }
}

TEST(SubstituteFields, EscapesValuesInHtmlMode) {
  FieldTable table = parse_form_data("v=%3Cscript%3E%22%26%22&n=%3Ci%3E");
  EXPECT_EQ(substitute_fields("<p>v</p><b>n</b>", table, true),
            "<p>&lt;script&gt;&quot;&amp;&quot;</p><b>&lt;i&gt;</b>");
}

TEST(SubstituteFields, RefusesToGrowWithoutBound) {
  // Each "a" becomes "aa" again and again: 2^40 bytes from a few pairs.
  std::string storage;
  for (int i = 0; i < 40; ++i)
    storage += "a=aa&";
  FieldTable table = parse_form_data(storage);
  EXPECT_FALSE(substitute_fields("a", table, false, 1 << 20).has_value());
  // Up to the bound the text is built as usual.
  FieldTable small = parse_form_data("a=aa&a=aa&a=aa");
  EXPECT_EQ(substitute_fields("a", small, false, 8), "aaaaaaaa");
  EXPECT_FALSE(substitute_fields("a", small, false, 7).has_value());
}

TEST(ReplaceAll, OccurrencesDoNotOverlapAndValuesAreNotSearched) {
  EXPECT_EQ(replace_all("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(replace_all("xyz", "q", "long"), "xyz");
  EXPECT_EQ(replace_all("abab", "ab", "abab"), "abababab");
  EXPECT_EQ(replace_all("-ab-", "ab", ""), "--");
  EXPECT_EQ(replace_all("ab", "ab", "1234567"), "1234567");
}

}  // namespace
