#include "formdata/form_data.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>

#include "decoder_paths.h"
#include "test_files.h"

namespace {

// One line per field: "name" alone for an absent value, "name=value"
// otherwise, with control bytes shown.
std::string describe(const FieldTable& table) {
  std::string out;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    out += "[" + std::string(field_name(table, i)) + "]";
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
  int form_name_index;
};

TEST(ParseFormData, SplitsDecodesAndTrimsEveryPair) {
  using namespace std::string_literals;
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
  data += "Form_Name=last";
  FieldTable table = parse_form_data(data);
  ASSERT_EQ(field_count(table), 2001u);
  EXPECT_EQ(field_name(table, 1999), "f1999");
  EXPECT_EQ(table.form_name_index, 2000);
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
    std::string in(random() % 40, 'a');
    for (char& c : in)
      c = alphabet[random() % sizeof alphabet];
    std::string work = in;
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
