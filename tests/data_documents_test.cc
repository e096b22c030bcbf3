// The data styles' own rules, each on a table of cases: JSON strings, CSV
// cells and records read back, the encodings of submitted text, and the
// fields that the data styles list.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/encodings.h"
#include "decoder_paths.h"
#include "fake_platform.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/csv_document.h"
#include "output/data_fields.h"
#include "output/data_stream.h"
#include "output/json_document.h"
#include "reference_data_documents.h"
#include "test_files.h"

namespace {

TEST(JsonString, EscapesWhatJsonAndJavaScriptMust) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"", "\"\""},
      {"plain text/é", "\"plain text/é\""},
      {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
      {"a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {std::string("\x01\x1f\x1b", 3), "\"\\u0001\\u001f\\u001b\""},
      {"\x7f", "\"\x7f\""},
      // U+2028 and U+2029 end a line in JavaScript.
      {"a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
      // Other characters that start with the same byte stay.
      {"\u2027\u202a\u2030", "\"\u2027\u202a\u2030\""},
      {"\xE2\x80", "\"\xE2\x80\""},
  };
  for (const auto& c : cases) {
    std::string json;
    append_json_string(c.text, json);
    EXPECT_EQ(json, c.json) << visible(c.text);
  }
}

TEST(JsonDocument, OneLineWithNullForNoFormAndNoValue) {
  EXPECT_EQ(reference_json_document(std::string("order"),
                                    {{"Form_Name", std::string("order")},
                                     {"qty", std::string("2")},
                                     {"flag", std::nullopt}},
                                    "\n"),
            "{\"form\":\"order\",\"fields\":[{\"name\":\"Form_Name\","
            "\"value\":\"order\"},{\"name\":\"qty\",\"value\":\"2\"},"
            "{\"name\":\"flag\",\"value\":null}]}\n");
  EXPECT_EQ(reference_json_document(std::nullopt, {}, "\r\n"),
            "{\"form\":null,\"fields\":[]}\r\n");
  OutputStream error;
  write_json_error_document(error, "Data file not specified.", "\r");
  EXPECT_EQ(error.buffer,
            "{\"form\":null,\"fields\":[],\"error\":\"Data file not "
            "specified.\"}\r");
}

TEST(CsvCell, FormulasBecomeTextButNumbersStayNumbers) {
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3+cmd|'/C calc'!A0", "'-2+3+cmd|'/C calc'!A0"},
      {"\tx", "'\tx"},
      {"\rx", "'\rx"},
      {"+1 (555) 123-4567", "+1 (555) 123-4567"},
      {"+49 30/1234-56", "+49 30/1234-56"},
      {"-12.5", "-12.5"},
      {"-1,234.00", "-1,234.00"},
      {"-", "-"},
      {"+", "+"},
      {"-x", "'-x"},
      {"a=b", "a=b"},
      {" =1", " =1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_cell_text(c.text), c.cell) << visible(c.text);
  }
}

TEST(CsvRecord, QuotesWhatItMustAndReadsBackTheSameCells) {
  const struct {
    std::vector<std::string> cells;
    std::string record;
  } cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"a,b", "c"}, "\"a,b\",c\r\n"},
      {{" lead", "trail ", "in side"}, "\" lead\",\"trail \",in side\r\n"},
      {{"two\r\nlines", "lf\nonly", "cr\ronly"},
       "\"two\r\nlines\",\"lf\nonly\",\"cr\ronly\"\r\n"},
      // A row whose only cell is empty would be an empty line, no row.
      {{""}, "\"\"\r\n"},
      {{"", ""}, ",\r\n"},
      {{"", "x", ""}, ",x,\r\n"},
      {{"'=1", "é"}, "'=1,é\r\n"},
  };
  for (const auto& c : cases) {
    std::string csv;
    append_csv_record(c.cells, "\r\n", csv);
    EXPECT_EQ(csv, c.record);
    std::size_t pos = 0;
    CsvRecord record;
    ASSERT_TRUE(read_csv_record(csv, pos, record));
    EXPECT_EQ(record.cells, c.cells) << visible(c.record);
    EXPECT_EQ(record.line_break, "\r\n");
    EXPECT_EQ(pos, csv.size());
    EXPECT_FALSE(read_csv_record(csv, pos, record));
  }
}

TEST(CsvRecord, ReadsEachLineBreakAndAFinalRecordWithout) {
  const std::string csv = "a,\"b\nc\"\rd\ne,f\r\n\"g\"\"\",h";
  std::size_t pos = 0;
  CsvRecord r;
  const std::vector<std::vector<std::string>> cells = {
      {"a", "b\nc"}, {"d"}, {"e", "f"}, {"g\"", "h"}};
  const std::vector<std::string> breaks = {"\r", "\n", "\r\n", ""};
  const std::vector<std::string> texts = {"a,\"b\nc\"", "d", "e,f",
                                          "\"g\"\"\",h"};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    ASSERT_TRUE(read_csv_record(csv, pos, r)) << i;
    EXPECT_EQ(r.cells, cells[i]) << i;
    EXPECT_EQ(r.line_break, breaks[i]) << i;
    EXPECT_EQ(r.text, texts[i]) << i;
  }
  EXPECT_FALSE(read_csv_record(csv, pos, r));
}

TEST(CsvDocument, HeaderAndRowOrTheErrorDocument) {
  EXPECT_EQ(reference_csv_document(csv_row({{"name", std::string("=x")},
                                            {"note", std::string("a, b")},
                                            {"flag", std::nullopt}}),
                                   "\n"),
            "name,note,flag\n'=x,\"a, b\",\n");
  EXPECT_EQ(reference_csv_document(csv_row({}), "\n"), "");
  OutputStream error;
  write_csv_error_document(error, "Could not open data file.", "\r\n");
  EXPECT_EQ(error.buffer, "error\r\nCould not open data file.\r\n");
}

TEST(EncodingLabels, ReadAsBrowsersReadThem) {
  const struct {
    std::string label;
    std::optional<std::string_view> name;
  } cases[] = {
      {"utf-8", kUtf8},
      {"UTF8", kUtf8},
      {" Latin1 ", kWindows1252},
      {"\tISO-8859-1\n", kWindows1252},
      {"us-ascii", kWindows1252},
      {"SJIS", "Shift_JIS"},
      {"shift_jis", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"gb2312", "GBK"},
      {"koi8-u", "KOI8-U"},
      {"x-user-defined", "x-user-defined"},
      {"utf-7", std::nullopt},
      {"latin 1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding_for_label(c.label), c.name) << c.label;
  }
}

TEST(Utf8, ValidOnlyWhenWellFormed) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text, long enough for the block test", true},
      {"Zo\xC3\xAB", true},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", true},
      {"J\xF6rg", false},
      {"cut \xC3", false},
      {"cut \xE2\x82", false},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong '/'
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},
      {"0123456789abcdef\xFF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << visible(c.text);
  }
}

TEST(Utf8, ScanTextEndsAtTheFirstNulAndTellsWhatStandsBefore) {
  const std::string block(40, 'a');
  const struct {
    std::string text;
    std::size_t length;
    bool ascii;
    bool valid;
  } cases[] = {
      {"", 0, true, true},
      {block, 40, true, true},
      {block + std::string("\0\xFF", 2), 40, true, true},
      {block + "\xC3\xA9" + block, 82, false, true},
      {block + "\xE9" + block, 81, false, false},
      {block + std::string("\xC3\0\xA9", 3), 41, false, false},
      {std::string("\0", 1) + block, 0, true, true},
  };
  for (const auto& c : cases) {
    const TextScan scan = scan_text(c.text);
    EXPECT_EQ(scan.length, c.length) << visible(c.text);
    EXPECT_EQ(scan.ascii, c.ascii) << visible(c.text);
    EXPECT_EQ(scan.valid_utf8, c.valid) << visible(c.text);
  }
}

TEST(Windows1252, EveryByteIsOneCharacterAsBrowsersDecodeIt) {
  std::string all;
  for (int c = 0; c < 256; ++c)
    all += static_cast<char>(c);
  std::string utf8;
  append_windows1252_as_utf8(all, utf8);
  EXPECT_TRUE(is_valid_utf8(utf8));
  const struct {
    std::string byte;
    std::string utf8;
  } cases[] = {
      {"A", "A"},           {"\x80", "\u20AC"}, {"\x81", "\xC2\x81"},
      {"\x8D", "\xC2\x8D"}, {"\x92", "\u2019"}, {"\x9F", "\u0178"},
      {"\xA0", "\u00A0"},   {"\xE9", "\u00E9"}, {"\xFF", "\u00FF"},
  };
  for (const auto& c : cases) {
    std::string one;
    append_windows1252_as_utf8(c.byte, one);
    EXPECT_EQ(one, c.utf8) << visible(c.byte);
  }
}

TEST(DataFields, EveryTextInUtf8FromItsEncoding) {
  FakePlatform fake;
  // The two bytes of "日" in Shift_JIS, as the fake system converts them.
  fake.conversions["Shift_JIS"]["\x93\xFA"] = "\u65E5";
  const struct {
    std::string data;
    std::vector<DataField> fields;
  } cases[] = {
      {"a=Zo%C3%AB&b=J%F6rg",
       {{"a", std::string("Zo\u00EB")}, {"b", std::string("J\u00F6rg")}}},
      {"_charset_=Shift_JIS&d=%93%FA&x=%F6",
       {{"_charset_", std::string("Shift_JIS")},
        {"d", std::string("\u65E5")},
        // Not valid in Shift_JIS for this system: read as windows-1252.
        {"x", std::string("\u00F6")}}},
      // A label, read as browsers read labels.
      {"_charset_=+sjis+&%93%FA",
       {{"_charset_", std::string(" sjis")}, {"\u65E5", std::nullopt}}},
      // Named windows-1252: read so even where the bytes are valid UTF-8.
      {"_charset_=latin1&n=%C3%A9",
       {{"_charset_", std::string("latin1")},
        {"n", std::string("\u00C3\u00A9")}}},
      // Named UTF-8, or an encoding that is no label: the rule without it.
      {"_charset_=utf-8&n=%E9",
       {{"_charset_", std::string("utf-8")}, {"n", std::string("\u00E9")}}},
      {"_charset_=klingon&n=%E9",
       {{"_charset_", std::string("klingon")}, {"n", std::string("\u00E9")}}},
  };
  for (const auto& c : cases) {
    const FieldTable table = parse_form_data(c.data);
    const std::vector<DataField> fields =
        data_fields(table, text_decoding_for(fake, table), {});
    ASSERT_EQ(fields.size(), c.fields.size()) << c.data;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].name, c.fields[i].name) << c.data;
      EXPECT_EQ(fields[i].value, c.fields[i].value) << c.data;
    }
  }
}

TEST(DataFields, HiddenNamesAreLeftOut) {
  FakePlatform fake;
  const FieldTable table =
      parse_form_data("Form_Name=order&token=x&a=1&token=y&tokens=z");
  const std::vector<DataField> fields =
      data_fields(table, text_decoding_for(fake, table), {"token", "nope"});
  std::vector<std::string> names;
  for (const DataField& f : fields)
    names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Form_Name", "a", "tokens"}));
}

}  // namespace

namespace {

// Random bodies of the bytes that matter to the data styles: separators,
// escapes of quotes, commas, line breaks, NUL, '=', UTF-8 and Latin-1
// bytes, formula starts and spaces.
std::string random_data_body(std::mt19937& random, std::size_t pieces) {
  static const char* const kPieces[] = {
      "&",      "=",   "+",         "%22",        "%2C",
      "%0D%0A", "%0A", "%0D",       "%00",        "%3D",
      "%C3%A9", "%E9", "%E2%80%A8", "%E2%80",     "%F0%9F%98%80",
      "%5C",    "%09", "%1B",       "a",          "bc",
      "%",      "%4",  "=",         "-",          "+1",
      "%2B",    "@",   "%40",       "_charset_=", "Form_Name=",
      " ",      "%20", "%26",       "'",          "\"",
      "9"};
  std::uniform_int_distribution<std::size_t> pick(
      0, sizeof kPieces / sizeof kPieces[0] - 1);
  std::string body;
  for (std::size_t i = 0; i < pieces; ++i)
    body += kPieces[pick(random)];
  return body;
}

TEST(DataStream, WritesWhatTheTableWritersWriteOnEveryDecoderPath) {
  FakePlatform fake;
  fake.conversions["Shift_JIS"]["\x93\xFA"] = "\u65E5";
  std::vector<std::string> bodies = {
      "", "&", "a", "a=", "=", "a=1&&b", "a%00b=c", "a=1%00b   ",
      "a=+++&b+=", "_charset_=sjis&x=%93%FA&y=%E9", "_charset_=latin1&x=%C3%A9",
      "x=%E9&_charset_=utf-8", "Form_Name=f%E9&q=%22%2C%0D%0A",
      "a=" + std::string(70000, 'x') + "%22" + std::string(300, 'y') + "%E9",
      "k=-1+(2)&p=%2B1+555&f=%3D1&t=%09&c=%0Dx&s=+x+&e=&n",
      // Names without an escape, long and short, with spaces raw or as
      // '+' and at the end, followed by more than a block of data.
      "a+b+=" + std::string(200, 'v'), "a b &c  =" + std::string(200, 'v'),
      std::string(20, 'n') + "+=" + std::string(200, 'v')};
  std::mt19937 random(24);
  for (int i = 0; i < 300; ++i) {
    bodies.push_back(random_data_body(random, 1 + random() % 40));
  }
  // The writers take 64 bytes at a time: each byte they stop at, and each
  // sequence above ASCII (valid or cut), about where one such step ends,
  // in a name and in a value, and at the text's end, behind a longer text
  // that left other bytes in the buffer (a CR at the end behind a CR LF);
  // and a second such byte behind a sequence of two that one step ends
  // inside, where the next step begins with its second byte.
  const char* const kStops[] = {"%22", "%0D%0A",       "%C3%A9", "%E9",
                                "%C3", "%E2%80%A9",    "%E2%80", "%0D",
                                "%5C", "%F0%9F%98%80", "%2C"};
  for (const char* stop : kStops) {
    for (std::size_t at = 60; at <= 68; ++at) {
      for (std::size_t tail : {0, 1, 63}) {
        const std::string text =
            std::string(at, 'x') + stop + std::string(tail, 'y');
        bodies.push_back("long=" + std::string(200, 'z') + "&a=" + text);
        bodies.push_back(text + "=v&b=" + text + "%22" + text);
        bodies.push_back("a=" + text + "%0D%0A&b=" + text + "%0D");
      }
    }
    for (std::size_t at = 61; at <= 64; ++at) {
      for (std::size_t gap : {0, 1, 58}) {
        bodies.push_back("a=" + std::string(at, 'x') + "%C3%A9" +
                         std::string(gap, 'y') + stop);
      }
    }
  }
  const std::vector<std::vector<std::string>> hidden_lists = {
      {}, {"a"}, {"", "Form_Name"}};
  for (const UrlDecoder* decoder : available_decoders()) {
    for (const std::string& body : bodies) {
      const std::string_view data = form_data_text(body);
      const FieldTable table = parse_form_data(body);
      const TextDecoding decoding = text_decoding_for(fake, table);
      // The scan finds the last _charset_ field, as the table has it.
      const FormScan scan = scan_form_data(body, *decoder);
      std::optional<std::string> label;
      for (std::size_t i = 0; i < field_count(table); ++i) {
        if (field_name(table, i) == "_charset_") {
          label = std::string(field_text(table, i));
        }
      }
      ASSERT_EQ(scan.charset_label, label) << visible(body);
      const TextDecoding streamed_decoding =
          text_decoding_for_label(fake, scan.charset_label);
      ASSERT_EQ(streamed_decoding.encoding, decoding.encoding) << body;
      std::optional<std::string> form;
      if (table.form_name_index >= 0) {
        form = std::string(
            field_text(table, static_cast<std::size_t>(table.form_name_index)));
      }
      for (const auto& hidden : hidden_lists) {
        const std::vector<DataField> fields =
            data_fields(table, decoding, hidden);
        std::optional<std::string> form_utf8;
        if (form) form_utf8 = text_as_utf8(decoding, *form);
        const std::string json =
            reference_json_document(form_utf8, fields, "\r\n");
        const std::string csv = reference_csv_document(csv_row(fields), "\n");
        // Rooms too small for a text's longest form, and rooms that take
        // some texts whole (and pass to a fresh room for others).
        for (std::size_t flush_size : {16, 61, 700, 4096}) {
          OutputStream streamed_json, streamed_csv;
          streamed_json.flush_size = flush_size;
          streamed_csv.flush_size = flush_size;
          stream_json_document(streamed_json, data, *decoder, decoding, form,
                               hidden, "\r\n");
          stream_csv_document(streamed_csv, data, *decoder, decoding, hidden,
                              "\n");
          ASSERT_EQ(streamed_json.buffer, json)
              << visible(body) << " " << flush_size;
          ASSERT_EQ(streamed_csv.buffer, csv)
              << visible(body) << " " << flush_size;
        }
      }
    }
  }
}

}  // namespace
