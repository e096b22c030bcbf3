#include "output/document.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "common/version.h"
#include "decoder_paths.h"
#include "fake_platform.h"
#include "formdata/form_data.h"
#include "reference_layout.h"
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

// The first one, "\r\n", is also what a DocumentStyle starts with, as the empty-table test relies
// on.
const char* const kTerminators[] = {"\r\n", "\n", "\r"};

const char kHtmlHead[] =
    "<html><head><title>Form results</title></head><body><h1>Form results"
    "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">";
// The version text is joined in as a literal, so the expected documents follow a change of
// version.
const char kHtmlFoot[] =
    "</table><br><br><strong>Converted by <cite>" MERVALE_VERSION_TEXT
    "</cite></strong>"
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
      {false, "a=1&b=2",
       "Form results||a: 1|b: 2||Converted by " MERVALE_VERSION_TEXT "|"},
      {false, "Form_Name=f&x",
       "Form results||Form_Name: f|x: ||Converted by " MERVALE_VERSION_TEXT
       "|"},
      {false, "", "Form results||: ||Converted by " MERVALE_VERSION_TEXT "|"},
      {false, "v=<b>%26",
       "Form results||v: <b>&||Converted by " MERVALE_VERSION_TEXT "|"},
      // A line break in a value: the terminator and two spaces.
      {false, "b=2%0D%0A",
       "Form results||b: 2|  ||Converted by " MERVALE_VERSION_TEXT "|"},
      {true, "a=1&b=2",
       head +
           "|<tr><td><strong>a</strong></td><td><cite>1</cite></td></tr>|"
           "<tr><td><strong>b</strong></td><td><cite>2</cite></td></tr>|" +
           foot + "|"},
      {true, "",
       head + "|<tr><td><strong></strong></td><td><cite></cite></td></tr>|" +
           foot + "|"},
      {true, "%3Cb%3E=%3Cscript%3Ealert(%22x%22,%27y%27)%26%3C/script%3E",
       head +
           "|<tr><td><strong>&lt;b&gt;</strong></td><td><cite>&lt;script&gt;"
           "alert(&quot;x&quot;,&#39;y&#39;)&amp;&lt;/script&gt;</cite></td></"
           "tr>|" +
           foot + "|"},
  };
  for (const char* eol : kTerminators) {
    for (const DocumentCase& c : cases) {
      DocumentStyle settings;
      settings.html = c.html;
      settings.line_terminator = eol;
      for (const UrlDecoder* decoder : available_decoders()) {
        OutputStream out;
        write_default_layout(out, settings, form_data_text(c.data), *decoder);
        EXPECT_EQ(visible(out.buffer), visible(with_ends(c.expected, eol)))
            << "data: " << c.data << ", html: " << c.html << ", "
            << decoder_path_name(decoder->path);
      }
      OutputStream out;
      out.buffer = reference_default_layout(settings, c.data);
      EXPECT_EQ(visible(out.buffer), visible(with_ends(c.expected, eol)))
          << "data: " << c.data << ", html: " << c.html;
    }
  }
}

// The character set an HTML page declares: none for ASCII alone, the
// encoding a _charset_ field names when a browser reads a page that
// declares it in that encoding, else UTF-8 for valid UTF-8 and windows-1252
// for the rest.
TEST(DefaultLayout, DeclaresACharacterSetTheBrowserReadsItIn) {
  const std::pair<std::string, std::string> cases[] = {
      {"n=J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=shift_jis&n=%93%FA", "<meta charset=\"Shift_JIS\">"},
      {"_charset_=+Latin1+&n=J%C3%B6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=shift_jis&n=Jorg", ""},
      {"_charset_=nonsense&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      // Replacement would show the whole page as one U+FFFD, UTF-16 is read
      // as UTF-8 and x-user-defined as windows-1252: these labels decide
      // nothing, and an earlier _charset_ that does still decides.
      {"_charset_=iso-2022-kr&n=Hello+J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"_charset_=CSISO2022KR&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=hz-gb-2312&n=J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"_charset_=iso-2022-cn&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=iso-2022-cn-ext&n=J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"_charset_=replacement&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=iso-2022-kr&n=Jorg", ""},
      {"_charset_=utf-16&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=UTF-16BE&n=J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"_charset_=ucs-2&n=J%F6rg", "<meta charset=\"windows-1252\">"},
      {"_charset_=x-user-defined&n=J%C3%B6rg", "<meta charset=\"UTF-8\">"},
      {"_charset_=shift_jis&_charset_=utf-16le&n=%93%FA",
       "<meta charset=\"Shift_JIS\">"},
  };
  DocumentStyle settings;
  settings.html = true;
  for (const auto& [data, meta] : cases) {
    const std::string head = "<html><head>" + meta + "<title>Form results";
    for (const UrlDecoder* decoder : available_decoders()) {
      OutputStream out;
      write_default_layout(out, settings, form_data_text(data), *decoder);
      EXPECT_EQ(out.buffer.rfind(head, 0), 0u)
          << data << ", " << decoder_path_name(decoder->path) << ": "
          << out.buffer;
    }
    EXPECT_EQ(reference_default_layout(settings, data).rfind(head, 0), 0u)
        << data << " (reference)";
  }
}

TEST(ErrorDocument, ShowsTheMessageInEitherStyle) {
  for (const char* eol : kTerminators) {
    DocumentStyle settings;
    settings.line_terminator = eol;
    OutputStream plain;
    // Writing the error document also closes the stream, and the result tells whether everything
    // was written.
    EXPECT_TRUE(
        write_error_document(plain, settings, "Could not open data file."));
    EXPECT_EQ(visible(plain.buffer),
              visible(with_ends("Error!||Could not open data file.|Converted "
                                "by " MERVALE_VERSION_TEXT "|",
                                eol)));
    EXPECT_TRUE(plain.closed);

    // The terminator set above is kept; only the style changes. The HTML version needs its own
    // stream because the first one is closed.
    settings.html = true;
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

// A message that names what a stranger typed (a form's name) is shown as
// a value would be: controls in caret notation and line breaks indented in
// plain text, and an HTML page that says its character set.
TEST(ErrorDocument, ShowsAMessageAsTheLayoutShowsAValue) {
  DocumentStyle settings;
  settings.line_terminator = "\n";
  OutputStream plain;
  EXPECT_TRUE(write_error_document(plain, settings, "a\x1b]0;x\x07\r\nb"));
  EXPECT_EQ(plain.buffer,
            "Error!\n\na^[]0;x^G\n  b\nConverted by " MERVALE_VERSION_TEXT
            "\n");
  settings.html = true;
  const std::pair<std::string, std::string> cases[] = {
      {"J\xc3\xb6rg", "<meta charset=\"UTF-8\">"},
      {"J\xf6rg", "<meta charset=\"windows-1252\">"},
      {"Jorg", ""},
  };
  for (const auto& [message, meta] : cases) {
    OutputStream html;
    EXPECT_TRUE(write_error_document(html, settings, message));
    EXPECT_EQ(html.buffer.rfind("<html><head>" + meta + "<title>Error!", 0), 0u)
        << html.buffer;
  }
}

// A stream writing to a new file `path` of the fake machine.
OutputStream stream_to(FakePlatform& fake, const std::string& path) {
  platform::File file;
  EXPECT_EQ(
      fake.create_for_writing(path, platform::CreateMode::kTruncate, file),
      platform::CreateResult::kCreated);
  return output_to_file(fake, std::move(file));
}

TEST(OutputStream, ReportsAFailedWriteOrCloseAtClose) {
  struct Case {
    std::optional<std::size_t> disk_space;
    bool close_fails;
    std::size_t size;
    bool written;
  };
  // Each text is written in two parts, the last 3 bytes separately. For (1 << 20) + 3 the first
  // part is exactly 1 << 20 bytes, twice the 1 << 19 the disk holds in the third row; the 9 bytes
  // of the second row fail on a disk with room for 5.
  const Case cases[] = {
      {std::nullopt, false, (1 << 20) + 3, true},
      // The disk fills up in the buffered tail, or in a block written
      // straight through.
      {5, false, 9, false},
      {1 << 19, false, (1 << 20) + 3, false},
      {std::nullopt, true, 9, false},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.disk_space = c.disk_space;
    fake.close_fails = c.close_fails;
    OutputStream out = stream_to(fake, "out");
    const std::string text(c.size, 'x');
    write_text(out, text.substr(0, c.size - 3));
    write_text(out, text.substr(c.size - 3));
    EXPECT_EQ(close_output(out), c.written) << c.size;
    // A second close must repeat the first result, so a caller can't mistake an earlier failure
    // for success.
    EXPECT_EQ(close_output(out), c.written) << "closed twice";
    EXPECT_EQ(fake.open_files(), 0u);
    // After a failure the file may hold part of the text, so its contents are compared only on
    // success.
    if (c.written) {
      EXPECT_EQ(fake.files["out"], text);
    }
  }
}

// A writer's rooms stay at the flush size until the document has passed
// kGrowAfter times it, then grow to kGrowth times it (at once for a writer
// that wants that much); every byte arrives.
TEST(OutputStream, RoomsGrowOnceTheDocumentIsLarge) {
  FakePlatform fake;
  OutputStream out = stream_to(fake, "out");
  out.flush_size = 16;
  std::string expected;
  std::size_t size = 0;
  // The writer asks for 100 bytes but gets 16; `size` reports what it may really fill.
  char* room = open_room(out, 100, size);
  EXPECT_EQ(size, 16u);
  // Twice kGrowAfter rounds take the document across the limit, so both room sizes are seen.
  for (int i = 0; i < 2 * static_cast<int>(kGrowAfter); ++i) {
    for (std::size_t k = 0; k < size; ++k)
      room[k] = static_cast<char>('a' + i % 26);
    expected.append(size, static_cast<char>('a' + i % 26));
    // Hands over the filled bytes and returns the next room with its size; the old pointer must
    // not be used after this.
    room = pass_room(out, size, size);
    EXPECT_EQ(size, expected.size() >= kGrowAfter * 16 ? kGrowth * 16 : 16u)
        << "after " << expected.size() << " bytes";
  }
  room[0] = '!';
  expected += '!';
  // Takes only the first byte of the last room; the rest was never filled and must not reach the
  // file.
  close_room(out, 1);
  EXPECT_TRUE(close_output(out));
  EXPECT_EQ(fake.files["out"], expected);

  OutputStream large = output_to_file(fake, platform::File());
  large.flush_size = 16;
  open_room(large, kGrowAfter * 16, size);
  EXPECT_EQ(size, kGrowth * 16);
}

// Full rooms of a large document go out up to a multiple of kWriteAlign,
// what is left over first in the next write; every byte arrives, in order.
TEST(OutputStream, LargeWritesEndOnWholeBlocks) {
  FakePlatform fake;
  OutputStream out = stream_to(fake, "out");
  write_text(out, "Form results\n\n");
  std::string expected = "Form results\n\n";
  std::size_t size = 0;
  char* room = open_room(out, 64u << 20, size);
  for (int i = 0; i < 12; ++i) {
    // A writer may take less than the whole room (trailing spaces held
    // back): 1,000 bytes less each time.
    const std::size_t used = size - 1000;
    for (std::size_t k = 0; k < used; ++k)
      room[k] = static_cast<char>('a' + (i + k) % 26);
    expected.append(room, used);
    room = pass_room(out, used, size);
    // The rooms are large from the start: each block is written behind the
    // writer's back, and the file may lag one block behind what was handed.
    const std::string& file = fake.files["out"];
    EXPECT_EQ(file.size() % kWriteAlign, 0u) << "pass " << i;
    EXPECT_EQ(file, expected.substr(0, file.size())) << "pass " << i;
    EXPECT_EQ(out.written % kWriteAlign, 0u) << "pass " << i;
    EXPECT_LT(expected.size() - out.written, kWriteAlign) << "pass " << i;
  }
  close_room(out, 0);
  write_text(out, "\nConverted\n");
  expected += "\nConverted\n";
  EXPECT_TRUE(close_output(out));
  EXPECT_EQ(fake.files["out"], expected);
  // Each block stayed as it was until the file had it.
  EXPECT_EQ(fake.blocks_written_behind, 12u);
  EXPECT_EQ(fake.behind_blocks_changed, 0);
}

// Blocks a writer filled on its own go to the file as the rooms do: in
// writes that end at multiples of kWriteAlign in the document, what lies
// past the last one waiting for the next block or the close.
TEST(OutputStream, FinishedBlocksGoOutOnWholeMultiples) {
  FakePlatform fake;
  OutputStream out = stream_to(fake, "out");
  write_text(out, "Form results\n\n");
  std::string expected = "Form results\n\n";
  const std::size_t sizes[] = {100, 70000,       3 * kWriteAlign + 5,
                               10,  kWriteAlign, 200000};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    std::string block(sizes[i], static_cast<char>('a' + i));
    write_block(out, block);
    // The block's bytes may change as soon as it is written: the stream
    // kept what it did not write.
    block.assign(block.size(), '#');
    expected += std::string(sizes[i], static_cast<char>('a' + i));
    const std::string& file = fake.files["out"];
    EXPECT_EQ(file.size() % kWriteAlign, 0u) << "block " << i;
    EXPECT_EQ(file, expected.substr(0, file.size())) << "block " << i;
    EXPECT_EQ(out.written, file.size()) << "block " << i;
    EXPECT_LT(expected.size() - out.written, kWriteAlign) << "block " << i;
  }
  write_text(out, "\nConverted\n");
  expected += "\nConverted\n";
  EXPECT_TRUE(close_output(out));
  EXPECT_EQ(fake.files["out"], expected);
}

}  // namespace
