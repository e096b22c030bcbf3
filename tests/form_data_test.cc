#include "formdata/form_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "decoder_paths.h"
#include "formdata/form_pairs.h"
#include "test_files.h"

namespace {

// One line per field: "name" alone for an absent value, "name=value"
// otherwise, with control bytes shown.
std::string describe(const FieldTable& table) {
  std::string out;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    out += "[" + std::string(field_name(table, i)) + "]";
    // Presence is asked, not length: "a" prints as [a], while "a=", whose value is there but
    // empty, prints as [a]=[].
    if (auto value = field_value(table, i)) {
      out += "=[" + std::string(*value) + "]";
    }
    out += "\n";
  }
  return visible(out);
}

struct ParseCase {
  std::string data;
  std::string fields;  // as describe() prints them, before visible()
  // Zero-based index of the last field whose decoded and trimmed name is exactly Form_Name, or -1
  // if there is none.
  int form_name_index;
};

TEST(ParseFormData, SplitsDecodesAndTrimsEveryPair) {
  using namespace std::string_literals;
  // Splitting comes before decoding, so a%3Db=c has the name a=b and the value c. Trimming takes
  // trailing spaces, but not leading ones or tabs. A raw NUL ends the whole data; those rows need
  // the s suffix, as a plain literal would be cut at the NUL when turned into a std::string.
  const ParseCase cases[] = {
      {"", "[]\n", -1},
      {"a=1&&b=2", "[a]=[1]\n[]\n[b]=[2]\n", -1},
      {"a=1&", "[a]=[1]\n[]\n", -1},
      {"=x", "[]=[x]\n", -1},
      {"a", "[a]\n", -1},
      {"a=", "[a]=[]\n", -1},
      {"a=b=c", "[a]=[b=c]\n", -1},
      {"a%3Db=c", "[a]=[b=c]\n", -1},
      {"a=1%262", "[a]=[1&2]\n", -1},
      {"first+name=J+Smith", "[first name]=[J Smith]\n", -1},
      {"name+++=x", "[name]=[x]\n", -1},
      {"a=x+++", "[a]=[x]\n", -1},
      {"+a=+x", "[ a]=[ x]\n", -1},
      {"a=%09x%09", "[a]=[\tx\t]\n", -1},
      {"%41%62", "[Ab]\n", -1},
      {"a=%e9%E9", "[a]=[\xe9\xe9]\n", -1},
      {"a=1%0", "[a]=[1%0]\n", -1},
      {"a=%zz", "[a]=[%zz]\n", -1},
      {"a=%4G", "[a]=[%4G]\n", -1},
      {"a=%", "[a]=[%]\n", -1},
      {"a=1%00b", "[a]=[1]\n", -1},
      {"a%00b=c", "[a]\n", -1},
      {"a=1\0&b=2"s, "[a]=[1]\n", -1},
      {"a=%2B", "[a]=[+]\n", -1},
      {"a=%2541", "[a]=[%41]\n", -1},
      {"a=%%41", "[a]=[%A]\n", -1},
      // One raw line break at the very end is not data; an encoded one is.
      {"a=1&b=2\r\n", "[a]=[1]\n[b]=[2]\n", -1},
      {"b=2\n", "[b]=[2]\n", -1},
      {"b=2\r", "[b]=[2]\n", -1},
      {"b=2\n\n", "[b]=[2\n]\n", -1},
      {"b=2\n\r\n", "[b]=[2\n]\n", -1},
      {"b=2\r\nx", "[b]=[2\r\nx]\n", -1},
      {"b=2%0A", "[b]=[2\n]\n", -1},
      {"\r\n", "[]\n", -1},
      {"b=2\r\n\0x"s, "[b]=[2]\n", -1},
      {"Form_Name=order&x=1", "[Form_Name]=[order]\n[x]=[1]\n", 0},
      {"x=1&Form_Name+=order", "[x]=[1]\n[Form_Name]=[order]\n", 1},
      {"form_name=x", "[form_name]=[x]\n", -1},
      {"Form_Name%20x=y", "[Form_Name x]=[y]\n", -1},
      {"+Form_Name=x", "[ Form_Name]=[x]\n", -1},
      {"Form_Name=a&Form_Name=b", "[Form_Name]=[a]\n[Form_Name]=[b]\n", 1},
      {"Form_Name", "[Form_Name]\n", 0},
  };
  for (const ParseCase& c : cases) {
    FieldTable table = parse_form_data(c.data);
    EXPECT_EQ(describe(table), visible(c.fields))
        << "data: " << visible(c.data);
    EXPECT_EQ(table.form_name_index, c.form_name_index)
        << "data: " << visible(c.data);
  }
}

TEST(ParseFormData, KeepsEveryPairBeyondFiveHundredTwelve) {
  std::string data;
  for (int i = 0; i < 2000; ++i)
    data += "f" + std::to_string(i) + "=v&";
  // The loop leaves a trailing &, so this pair fills the last place and no empty field follows:
  // 2001 fields, with Form_Name at index 2000.
  data += "Form_Name=last";
  FieldTable table = parse_form_data(data);
  ASSERT_EQ(field_count(table), 2001u);
  EXPECT_EQ(field_name(table, 1999), "f1999");
  EXPECT_EQ(table.form_name_index, 2000);
}

// The window way that judges names first (take_plain_names) splits and
// trims as the field table does: each pair it takes has the table's name
// (its '+' as a space, and told so), and each pair it keeps the table's
// value; it stops where the judge says, and the general way goes on from
// there. Long texts of short pairs, so that most are read a window at a
// time.
TEST(TakePlainNames, SplitsAndTrimsAsTheFieldTableDoes) {
  const char* const pieces[] = {
      "a",   "bc",
      "def", "=",
      "&",   "&&",
      "+",   " ",
      "++",  "%41",
      "%2",  "==",
      "&=",  "ghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKL"};
  const auto decoded = [](const char* raw, std::size_t length) {
    std::string out(raw, length);
    for (char& c : out)
      if (c == '+') c = ' ';
    return out;
  };
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    // Mostly short plain pairs; the other pieces now and then.
    std::string text;
    const int count = static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      text += random() % 4 == 0 ? pieces[random() % std::size(pieces)]
                                : pieces[random() % 5];
    }
    const FieldTable table = parse_form_data(text);
    std::size_t index = 0;  // the table's field of the pair at hand
    std::string failure;
    unsigned judged = 0;
    bool stopped = false;
    const auto judge = [&](const char* name, std::size_t length, bool plus) {
      // An empty name stops, and now and then another, once.
      if (length == 0 || (!stopped && ++judged % 13 == 0)) {
        stopped = true;
        return PlainName::kStop;
      }
      stopped = false;
      const std::string got = decoded(name, length);
      if (index >= field_count(table) || field_name(table, index) != got ||
          plus != (got != std::string(name, length))) {
        failure = "the name " + got;
      }
      if (got.size() % 2 == 0) return PlainName::kKeep;
      ++index;
      return PlainName::kPass;
    };
    const auto keep = [&](const PlainPair& pair) {
      const std::optional<std::string_view> value = field_value(table, index);
      const bool same =
          pair.value ? value && *value == decoded(pair.value, pair.value_length)
                     : !value;
      if (!same)
        failure = "the value of " + decoded(pair.name, pair.name_length);
      ++index;
    };
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && failure.empty()) {
      p = take_plain_names(
          p, end, [](const char*) { return std::uint64_t{0}; }, judge, keep);
      if (p >= end) break;
      const PairSpans pair = classify_pair(p, end);
      p = pair.end < end ? pair.end + 1 : end;
      ++index;
    }
    ASSERT_EQ(failure, "") << visible(text);
    // Behind a final '&' (or in no text) the table has one empty pair more.
    const bool empty_last = text.empty() || text.back() == '&';
    EXPECT_EQ(index + empty_last, field_count(table)) << visible(text);
  }
}

// The decoder works on blocks of eight bytes where it can; a plain
// byte-by-byte decoder must agree with it wherever the escapes fall.
std::string reference_decode(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%' && i + 2 < in.size() &&
               std::isxdigit(static_cast<unsigned char>(in[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(in[i + 2]))) {
      out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      // Passes the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

TEST(UrlDecode, AgreesWithAPlainDecoderAtEveryOffset) {
  const char alphabet[] = {'a', '+', '%', '4', '1', 'G', ' ', 'f', '0', '\xe9'};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 39, so an escape can fall inside a block of eight, across two, or in a
    // short tail.
    std::string in(random() % 40, 'a');
    for (char& c : in)
      c = alphabet[random() % sizeof alphabet];
    std::string work = in;
    // Decodes in place: the result is never longer than the input, so one buffer serves for both.
    work.resize(url_decode(work.data(), work.size(), &work[0]));
    ASSERT_EQ(visible(work), visible(reference_decode(in))) << visible(in);
    std::string apart(in.size(), '\0');
    apart.resize(url_decode(in.data(), in.size(), &apart[0]));
    ASSERT_EQ(apart, work) << visible(in);
  }
}

TEST(HexPairValue, ReadsEitherCase) {
  EXPECT_EQ(hex_pair_value('0', '0'), 0);
  EXPECT_EQ(hex_pair_value('f', 'F'), 255);
  EXPECT_EQ(hex_pair_value('A', '9'), 0xA9);
  EXPECT_EQ(hex_pair_value('7', 'e'), 0x7E);
}

}  // namespace
