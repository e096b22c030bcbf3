#include "output/document.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

// Replaces every "|" in `lines` by the line terminator, so one expected
// document serves all three line ends.
std::string with_ends(std::string lines, const std::string& eol) {
  std::string out;
  for (char c : lines) {
    if (c == '|') {
      out += eol;
    } else {
      out += c;
    }
  }
  return out;
}

FieldTable table_of(std::string& storage, const std::string& data) {
  storage = data;
  FieldTable table;
  parse_form_data(storage, table);
  return table;
}

const char* const kTerminators[] = {"\r\n", "\n", "\r"};

const char kHtmlHead[] =
    "<html><head><title>Form results</title></head><body><h1>Form results"
    "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">";
const char kHtmlFoot[] =
    "</table><br><br><strong>Converted by <cite>Mervale 1.2</cite></strong>"
    "</body></html>";

struct DocumentCase {
  bool html;
  std::string data;
  std::string expected;  // '|' marks a line terminator
};

TEST(DefaultLayout, WritesEveryFieldWithTheChosenLineEnds) {
  const std::string head(kHtmlHead);
  const std::string foot(kHtmlFoot);
  const DocumentCase cases[] = {
      {false, "a=1&b=2", "Form results||a: 1|b: 2||Converted by Mervale 1.2|"},
      {false, "Form_Name=f&x",
       "Form results||Form_Name: f|x: ||Converted by Mervale 1.2|"},
      {false, "", "Form results||: ||Converted by Mervale 1.2|"},
      {false, "v=<b>%26", "Form results||v: <b>&||Converted by Mervale 1.2|"},
      {false, "b=2%0D%0A", "Form results||b: 2\r\n||Converted by Mervale 1.2|"},
      {true, "a=1&b=2",
       head +
           "|<tr><td><strong>a</strong></td><td><cite>1</cite></td></tr>|"
           "<tr><td><strong>b</strong></td><td><cite>2</cite></td></tr>|" +
           foot + "|"},
      {true, "",
       head + "|<tr><td><strong></strong></td><td><cite></cite></td></tr>|" +
           foot + "|"},
      {true, "%3Cb%3E=%3Cscript%3Ealert(%22x%22)%26%3C/script%3E",
       head +
           "|<tr><td><strong>&lt;b&gt;</strong></td><td><cite>&lt;script&gt;"
           "alert(&quot;x&quot;)&amp;&lt;/script&gt;</cite></td></tr>|" +
           foot + "|"},
  };
  for (const char* eol : kTerminators) {
    for (const DocumentCase& c : cases) {
      RunSettings settings;
      settings.html_mode = c.html;
      settings.line_terminator = eol;
      std::string storage;
      FieldTable table = table_of(storage, c.data);
      OutputStream out;
      write_default_layout(out, settings, table);
      EXPECT_EQ(visible(out.buffer), visible(with_ends(c.expected, eol)))
          << "data: " << c.data << ", html: " << c.html;
    }
  }
}

TEST(DefaultLayout, EmptyTableIsHeaderThenFooter) {
  RunSettings settings;
  FieldTable table;
  OutputStream out;
  write_default_layout(out, settings, table);
  EXPECT_EQ(out.buffer, "Form results\r\n\r\n\r\nConverted by Mervale 1.2\r\n");
}

TEST(ErrorDocument, ShowsTheMessageInEitherStyle) {
  for (const char* eol : kTerminators) {
    RunSettings settings;
    settings.line_terminator = eol;
    OutputStream plain;
    EXPECT_TRUE(
        write_error_document(plain, settings, "Could not open data file."));
    EXPECT_EQ(visible(plain.buffer),
              visible(with_ends(
                  "Error!||Could not open data file.|Converted by Mervale 1.2|",
                  eol)));
    EXPECT_TRUE(plain.closed);

    settings.html_mode = true;
    OutputStream html;
    EXPECT_TRUE(
        write_error_document(html, settings, "Data file <not> specified."));
    EXPECT_EQ(
        visible(html.buffer),
        visible(with_ends(
            "<html><head><title>Error!</title></head><body><h1>Error!</h1>"
            "<table border=\"3\" cellpadding=\"3\" width=\"100%\">|"
            "<tr><td><h2>Data file &lt;not&gt; specified.</h2></td></tr>|" +
                std::string(kHtmlFoot) + "|",
            eol)));
  }
}

TEST(OutputStream, ReportsAFailedWriteAtClose) {
  TempDir dir;
  // /dev/full accepts the open and fails every write, as a full disk does.
  platform::FileHandle file = platform::kNoFile;
  ASSERT_EQ(platform::create_for_writing("/dev/full",
                                         platform::CreateMode::kTruncate, file),
            platform::CreateResult::kCreated);
  OutputStream out = output_to_file(file);
  write_text(out, "some text");
  EXPECT_FALSE(close_output(out));

  ASSERT_EQ(platform::create_for_writing(dir.file("ok"),
                                         platform::CreateMode::kTruncate, file),
            platform::CreateResult::kCreated);
  OutputStream ok = output_to_file(file);
  write_text(ok, std::string(1 << 20, 'x'));
  write_text(ok, "end");
  EXPECT_TRUE(close_output(ok));
  EXPECT_EQ(read_file(dir.file("ok")), std::string(1 << 20, 'x') + "end");
}

}  // namespace
