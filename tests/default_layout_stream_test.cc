// The streamed default layout and the form-name scan against the field
// table: whatever the body, the flush size and the decoder, both must give
// what parse_form_data and the reference layout give.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "decoder_paths.h"
#include "fake_platform.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "output/document.h"
#include "output/row_writer.h"
#include "reference_layout.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;

// Bodies for the edge cases of splitting, decoding, trimming and NUL.
const std::vector<std::string> kEdgeBodies = {
    "",
    "&",
    "a=1&&b=2&",
    "=x&a&a=&a=b=c&a%3Db=c&a%3db=c&a=1%262",
    "first+name=J+Smith&name+++=x&a=x+++&+a=+x",
    "a=1%0&a=%zz&a=%4G&a=%&a=%2&%",
    "a=1%00b&a%00b=c&a+%00=c&a=++%00++",
    "a=1\0&b=2"s,
    "a=%2B&a=%2541&a=%%41&a=1&b=2\r\n",
    "Form_Name=order&x=1&Form_Name+=second&+Form_Name=no",
    "<b>=\"a&amp;\"&%3C%3E=%22%26",
    // _charset_ fields that name an encoding no page is read in, and one
    // that decides.
    "_charset_=iso-2022-kr&n=J%C3%B6rg&_charset_=utf-16&x=%F6",
    "_charset_=sjis&n=%93%FA&_charset_=x-user-defined&_charset_=replacement",
    // Runs of spaces longer than a small buffer, inside and at the end of
    // names and values.
    "x" + std::string(100, '+') + "y=" + std::string(70, '+') + "z" +
        std::string(90, '+'),
    std::string(200, '+') + "=" + std::string(200, '+'),
    // Short pairs with trailing spaces, far enough from the end for the
    // block-wise way.
    "a+=x++&b=y+&c++=" + std::string(40, 'z') + "&d=++++&e=1",
    "a=" + std::string(40, 'v') + "%20%20%20+++   " + std::string(40, 'w') +
        "+%20",
};

// A body of random pieces: plain words, separators, escapes (valid, cut
// short, of '=', '&', NUL and space), HTML characters and runs of spaces.
std::string random_body(std::mt19937& random) {
  static const char* const kPieces[] = {
      "a",    "Form_Name", "F",         "name",      "=",      "&",
      "+",    " ",         "%20",       "%3D",       "%3d",    "%00",
      "%26",  "%2",        "%",         "%zz",       "%41",    "%e9",
      "<",    "\"",        "%3C",       "\r\n",      "value",  "++++",
      "%2B+", "&&",        ">",         "%",         "\xff",   "%0D",
      "%0A",  "\r",        "\n",        "%1B",       "\x1b",   "\t",
      "%7F",  "%C2%85",    "%C2",       "%E2%80%AE", "%E2%80", "%E2",
      "\xc2", "%C3%A9",    "_charset_", "Shift_JIS"};
  std::string body;
  const int pieces = static_cast<int>(random() % 80);
  for (int i = 0; i < pieces; ++i) {
    if (random() % 20 == 0) {
      body += std::string(random() % 60, random() % 2 ? '+' : ' ');
    } else if (random() % 20 == 0) {
      body += std::string(random() % 60, 'x');
    } else {
      body += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
  }
  if (random() % 10 == 0) body += '\0' + "b=2&Form_Name=after&c"s;
  return body;
}

// A body of pairs with long values, which the decoder lays out in a loop of
// its own, and what comes after them: names of up to 40 bytes (with '+',
// escapes, or no '=' at all), values with escapes at every place of a
// block, decoded NULs, '=' and trailing spaces, short and empty values.
std::string random_long_pairs_body(std::mt19937& random) {
  static const char* const kNamePieces[] = {"n",   "name", "+",   "%3D",
                                            "%00", "x",    "%41", "_"};
  static const char* const kValuePieces[] = {
      "v",      "value", "+",      "%20",       "%00",
      "%3D",    "=",     "%26",    "%e9",       "%",
      "%2",     "%zz",   "%0D%0A", "++++",      "word+and+more",
      "%0D",    "%0A",   "%1B",    "%E2%81%A6", "%C2%9B",
      "%C3%A9", "\xc2",  "%E2%80"};
  std::string body;
  const int pairs = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < pairs; ++i) {
    if (i > 0) body += '&';
    const int name_pieces = static_cast<int>(random() % 12);
    for (int k = 0; k < name_pieces; ++k)
      body +=
          kNamePieces[random() % (sizeof kNamePieces / sizeof kNamePieces[0])];
    if (random() % 8 == 0) continue;  // no '='
    body += '=';
    const int value_pieces = random() % 3 == 0
                                 ? static_cast<int>(random() % 4)
                                 : static_cast<int>(random() % 120);
    for (int k = 0; k < value_pieces; ++k) {
      body += kValuePieces[random() %
                           (sizeof kValuePieces / sizeof kValuePieces[0])];
    }
  }
  return body;
}

// The fixed cases come first, then the random ones, so a simple failure shows up before a long
// one.
std::vector<std::string> bodies() {
  std::vector<std::string> all = kEdgeBodies;
  // The fixed seed gives the same bodies on each call and each run, so a failure can be repeated.
  // Both loops draw from this one generator: changing the first loop's count or pieces also
  // changes the bodies of the second.
  std::mt19937 random(18);
  for (int i = 0; i < 400; ++i)
    all.push_back(random_body(random));
  for (int i = 0; i < 300; ++i)
    all.push_back(random_long_pairs_body(random));
  return all;
}

std::vector<const UrlDecoder*> decoders() {
  return available_decoders();
}

std::string reference_layout(const std::string& body,
                             const DocumentStyle& style) {
  return reference_default_layout(style, body);
}

// The streamed layout, written to a file through a buffer of `flush_size`.
std::string streamed_layout(const std::string& body, const DocumentStyle& style,
                            const UrlDecoder& decoder, std::size_t flush_size) {
  FakePlatform fake;
  fake.directories.insert("/out");
  platform::File file;
  EXPECT_EQ(fake.create_for_writing("/out/doc", platform::CreateMode::kTruncate,
                                    file),
            platform::CreateResult::kCreated);
  OutputStream out = output_to_file(fake, std::move(file));
  out.flush_size = flush_size;
  write_default_layout(out, style, form_data_text(body), decoder);
  EXPECT_TRUE(close_output(out));
  return fake.files["/out/doc"];
}

TEST(StreamDefaultLayout, WritesWhatTheFieldTableGivesForAnyBodyAndBuffer) {
  const std::vector<const UrlDecoder*> all_decoders = decoders();
  for (const std::string& body : bodies()) {
    for (int variant = 0; variant < 4; ++variant) {
      DocumentStyle style;
      style.html = variant & 1;
      style.line_terminator = variant == 2 ? "\r\n" : variant ? "\r" : "\n";
      if (variant >= 2) style.hidden_fields = {"a", "name", "", "Form_Name"};
      const std::string expected = reference_layout(body, style);
      for (const UrlDecoder* decoder : all_decoders) {
        for (std::size_t flush_size : {16, 17, 29, 64, 100, 300, 4096}) {
          ASSERT_EQ(visible(streamed_layout(body, style, *decoder, flush_size)),
                    visible(expected))
              << "body: " << visible(body) << "\ndecoder "
              << decoder_path_name(decoder->path) << ", flush size "
              << flush_size;
        }
      }
    }
  }
}

TEST(StreamDefaultLayout, CollectsInAStreamWithoutAFile) {
  DocumentStyle style;
  for (const std::string& body : kEdgeBodies) {
    OutputStream out;
    out.flush_size = 16;
    write_text(out, "before|");
    write_default_layout(out, style, form_data_text(body), best_url_decoder());
    EXPECT_EQ(visible(out.buffer),
              visible("before|" + reference_layout(body, style)))
        << "body: " << visible(body);
  }
}

TEST(ScanFormData, GivesTheDataTextAndTheFieldTablesFormName) {
  for (const UrlDecoder* decoder : decoders()) {
    for (const std::string& body : bodies()) {
      // The table is the reference; a negative form_name_index means that no field is named
      // Form_Name, and the scan must then give no value rather than an empty one.
      const FieldTable table = parse_form_data(body);
      std::optional<std::string> expected;
      if (table.form_name_index >= 0) {
        expected = std::string(
            field_text(table, static_cast<std::size_t>(table.form_name_index)));
      }
      const FormScan scan = scan_form_data(body, *decoder);
      EXPECT_EQ(scan.form_name, expected)
          << "body: " << visible(body) << "\ndecoder "
          << decoder_path_name(decoder->path);
      if (!scan.text.empty()) {
        // The same address shows that the text is a view into the body and not a copy, so the body
        // must outlive it. An empty text is exempt, as it need not point anywhere in particular.
        EXPECT_EQ(scan.text.data(), body.data()) << visible(body);
      }
      EXPECT_EQ(scan.text, form_data_text(body)) << visible(body);
    }
  }
}

TEST(ScanFormData, FindsAFormNameOrANulAtEveryPlaceOfABlock) {
  // The '&' before the second field moves from offset 16 to 155, one byte at a time, so it meets
  // each position of a 32- or 64-byte block.
  for (std::size_t at = 0; at < 140; ++at) {
    const std::string before = "Form_Name=first&" + std::string(at, 'x');
    const std::string after = std::string(70, 'y');
    // In turn: a second Form_Name that wins, the same with its 'F' escaped and no text after it, a
    // NUL that hides the second one so that "first" stays, and a lone "F" that must not be taken
    // for the name.
    for (const std::string& body :
         {before + "&Form_Name=v&" + after, before + "&%46orm_Name=v",
          before + '\0' + "&Form_Name=w&" + after, before + "&F&" + after}) {
      // Each body begins with a Form_Name field, so the index is not negative and can be cast
      // without a check.
      const FieldTable table = parse_form_data(body);
      const FormScan scan = scan_form_data(body, best_url_decoder());
      ASSERT_EQ(scan.form_name,
                std::string(field_text(
                    table, static_cast<std::size_t>(table.form_name_index))))
          << visible(body);
      ASSERT_EQ(scan.text, form_data_text(body)) << visible(body);
    }
  }
}

TEST(ScanFormData, TakesTheLastAndOnlyAnExactFormName) {
  // Each field is decoded before it is split at '=', so "Form_Name%3Dx" gives "x". A decoded NUL
  // cuts its field short: "Form_Name%00=b" loses its value and gives "". Trailing spaces are
  // dropped from names, leading ones are not, and just one final "\r\n" is removed from the data.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a=1", std::nullopt},
      {"Form_Name=order&x=1", "order"},
      {"x=1&Form_Name+++=order+%20", "order"},
      {"Form_Name=a&Form_Name=b", "b"},
      {"Form_Name=a&Form_Name", ""},
      {"Form_Name=a&Form_Name%00=b", ""},
      {"%46orm_Name=x%00y", "x"},
      {"Form_Name%3Dx", "x"},
      {"form_name=x&Form_Name%20x=y&+Form_Name=z&Form_Nam=w", std::nullopt},
      {"Form_Name=a\0&Form_Name=b"s, "a"},
      {"a=1&Form_Name\r\n", ""},
      {"Form_Name=x\r\n\r\n", "x\r\n"},
  };
  for (const auto& [body, name] : cases) {
    EXPECT_EQ(scan_form_data(body, best_url_decoder()).form_name, name)
        << visible(body);
  }
}

}  // namespace

// The bytes behind the data are not the data: a scan and a layout that
// read on past its end would find the pair behind it.
TEST(ScanFormData, ReadsNothingBehindTheBytes) {
  const std::string behind = "&Form_Name=behind&x=" + std::string(100, 'y');
  for (const std::string& body :
       {std::string(), std::string("Form_Name=in"), std::string("a=1&"),
        std::string(200, 'x'), "a=1&" + std::string(61, 'b') + "&F",
        std::string(64, '&') + "F", std::string(127, 'x') + "&"}) {
    const std::string bytes = body + behind;
    const std::string_view data(bytes.data(), body.size());
    for (const UrlDecoder* decoder : decoders()) {
      const FormScan scan = scan_form_data(data, *decoder);
      EXPECT_EQ(scan.text, form_data_text(body)) << visible(body);
      EXPECT_EQ(scan.form_name, scan_form_data(body, *decoder).form_name)
          << visible(body) << ", " << decoder_path_name(decoder->path);
      for (bool html : {false, true}) {
        DocumentStyle style;
        style.html = html;
        OutputStream out;
        write_default_layout(out, style, scan.text, *decoder);
        EXPECT_EQ(out.buffer, reference_layout(body, style)) << visible(body);
      }
    }
  }
}

// The rows of a large form written in parts, by the caller and a thread
// beside it, each part by whichever is free: whatever the parts' size,
// and wherever the thread beside fails, the document is the one a single
// pass writes. Parts of a few bytes put a part's end at every place a pair
// can end.
TEST(WriteRows, InPartsOnTwoThreadsTheDocumentIsTheSame) {
  std::size_t bodies_split = 0;
  std::size_t tasks = 0;
  for (const std::string& body : bodies()) {
    const std::string_view text = form_data_text(body);
    for (int variant = 0; variant < 3; ++variant) {
      DocumentStyle style;
      style.line_terminator = variant == 2 ? "\r\n" : variant ? "\r" : "\n";
      if (variant == 2) style.hidden_fields = {"a", "name", ""};
      const RowStyle rows = default_layout_rows(style);
      for (const UrlDecoder* decoder : decoders()) {
        OutputStream single;
        write_rows(single, rows, text, *decoder);
        for (const std::size_t part_size : {1, 3, 16, 100}) {
          for (const std::size_t fails_at : {SIZE_MAX, std::size_t{1}}) {
            FakePlatform fake;
            fake.runs_beside = true;
            OutputStream out;
            out.system = &fake;
            write_rows_in_parts(out, rows, text, *decoder, part_size, fails_at);
            ASSERT_EQ(visible(out.buffer), visible(single.buffer))
                << "body: " << visible(body) << "\ndecoder "
                << decoder_path_name(decoder->path) << ", parts of "
                << part_size << ", thread beside failing at " << fails_at;
            tasks += fake.tasks_run_beside;
          }
        }
      }
    }
    if (text.find('&', 1) != std::string_view::npos) ++bodies_split;
  }
  // Most bodies were split, and the thread beside ran for them.
  EXPECT_GT(bodies_split, 500u);
  EXPECT_GT(tasks, bodies_split);
}

// A large form's document through the whole layout, in parts of the size
// the program uses, to a file, with the thread beside and without: both as
// the reference layout gives it. The parts' blocks go to the file in
// writes that end on whole multiples, as the rooms' do.
TEST(StreamDefaultLayout, ALargeFormInPartsArrivesWholeInTheFile) {
  std::mt19937 random(23);
  std::string body;
  while (body.size() < (3u << 20)) {
    body += random_long_pairs_body(random);
    body += '&';
  }
  body += "last=%0D%0Aend++";
  DocumentStyle style;
  style.line_terminator = "\r\n";
  const std::string expected = reference_layout(body, style);
  for (const bool beside : {true, false}) {
    FakePlatform fake;
    fake.runs_beside = beside;
    fake.directories.insert("/out");
    platform::File file;
    ASSERT_EQ(fake.create_for_writing("/out/doc",
                                      platform::CreateMode::kTruncate, file),
              platform::CreateResult::kCreated);
    OutputStream out = output_to_file(fake, std::move(file));
    write_default_layout(out, style, form_data_text(body), best_url_decoder());
    ASSERT_TRUE(close_output(out));
    EXPECT_EQ(fake.tasks_run_beside, beside ? 1u : 0u);
    EXPECT_TRUE(fake.files["/out/doc"] == expected) << "beside: " << beside;
  }
}

// The row writer's other marks, as a style of rows separated by a mark of
// their own would use them: each row's start and end, a separator between
// rows, a row end of its own for a pair without a value, and rows of the
// names or of the values alone.
TEST(WriteRows, TakesEveryMarkOfItsStyle) {
  const std::string body = "a=1&b&c=x%0Ay";
  RowStyle rows;
  rows.row_start = "{";
  rows.middle = "|";
  rows.row_end = "}";
  rows.absent_row_end = std::string_view("|-}");
  rows.separator = ",";
  rows.terminator = "";
  rows.escaper = Escaper::kHtml;
  const std::pair<RowParts, std::string> cases[] = {
      {RowParts::kNameAndValue, "{a|1},{b|-},{c|x<br>y}"},
      {RowParts::kNames, "{a},{b|-},{c}"},
      {RowParts::kValues, "{1},{|-},{x<br>y}"},
  };
  for (const UrlDecoder* decoder : decoders()) {
    for (const auto& [parts, expected] : cases) {
      rows.parts = parts;
      OutputStream out;
      write_rows(out, rows, body, *decoder);
      EXPECT_EQ(out.buffer, expected) << decoder_path_name(decoder->path);
    }
  }
}
