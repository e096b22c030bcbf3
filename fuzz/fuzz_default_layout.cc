// The streamed default layout and the form-name scan against the field
// table, on any bytes: the first byte picks the style, the line terminator,
// the decoder, a small buffer size and whether some names are hidden, the
// rest is the form body. A plain document is also held to what no sender
// may change in it, and its rows written in parts on two threads to the
// rows written at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/shown_text.h"
#include "decoder_paths.h"
#include "fake_platform.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/document.h"
#include "output/row_writer.h"
#include "reference_layout.h"

namespace {

// How many line breaks (CR LF, LF or CR) `text` holds.
std::size_t line_breaks(std::string_view text) {
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' ||
        (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++breaks;
    }
  }
  return breaks;
}

// What a plain document must be whatever the sender typed: line by line,
// the header's two, then each row the table lists, in order, its first line
// where the row starts (with its name's first line, as shown) and one line
// for each line break of its name and value, every one of those starting
// with the two-space indent, then the footer's two; and no byte that could
// act on a terminal or reorder the text stands in it.
void check_plain_document(const std::string& doc, const DocumentStyle& style,
                          const FieldTable& table) {
  const std::string& eol = style.line_terminator;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < doc.size();) {
    const std::size_t stop = doc.find(eol, start);
    check(stop != std::string::npos, "document ends with a terminator");
    lines.push_back(std::string_view(doc).substr(start, stop - start));
    start = stop + eol.size();
  }
  check(lines.size() >= 4, "a header and a footer");
  std::size_t at = 2;  // the line a row starts on
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (std::find(style.hidden_fields.begin(), style.hidden_fields.end(),
                  name) != style.hidden_fields.end()) {
      continue;
    }
    const std::size_t name_breaks = line_breaks(name);
    const std::size_t added = name_breaks + line_breaks(field_text(table, i));
    check(at + added + 2 < lines.size(), "one line per row and line break");
    std::string start = shown_text(name.substr(0, name.find_first_of("\r\n")),
                                   LineBreaks::kKept);
    if (name_breaks == 0) start += ": ";
    check(lines[at].substr(0, start.size()) == start,
          "a row starts on its own line");
    for (std::size_t k = at + 1; k <= at + added; ++k) {
      check(lines[k].substr(0, 2) == "  ",
            "a line the data wrote starts unindented");
    }
    at += 1 + added;
  }
  check(at + 2 == lines.size(), "one line per row and line break");
  for (std::size_t i = 2; i < at; ++i) {
    check(lines[i].find_first_of("\r\n") == std::string_view::npos,
          "a line break inside a line");
  }
  check(lines.size() >= 4 && lines[0] == "Form results" && lines[1].empty() &&
            lines[lines.size() - 2].empty() &&
            lines.back().substr(0, 13) == "Converted by ",
        "header and footer where they belong");
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(doc[i]);
    check(c >= 0x20 || c == '\t' || c == '\r' || c == '\n',
          "a control byte in a plain document");
    check(c != 0x7f, "DEL in a plain document");
    if (c == 0xc2 && i + 1 < doc.size()) {
      const unsigned char next = static_cast<unsigned char>(doc[i + 1]);
      check(next < 0x80 || next > 0x9f, "a C1 control in a plain document");
    }
    if (c == 0xe2 && i + 2 < doc.size()) {
      const unsigned char second = static_cast<unsigned char>(doc[i + 1]);
      const unsigned char third = static_cast<unsigned char>(doc[i + 2]);
      check(!(second == 0x80 && third >= 0xaa && third <= 0xae) &&
                !(second == 0x81 && third >= 0xa6 && third <= 0xa9),
            "a bidirectional formatting character in a plain document");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = bytes[0];
  const std::string body(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  DocumentStyle style;
  style.html = choice & 1;
  const char* const terminators[] = {"\r\n", "\n", "\r", "\n"};
  style.line_terminator = terminators[(choice >> 1) & 3];
  const UrlDecoder* decoder = &decoder_by_choice((choice >> 3) & 3);
  const std::size_t flush_sizes[] = {16, 61, 300, 4096};
  if (choice & 0x80) style.hidden_fields = {"a", "Form_Name", ""};

  const FieldTable table = parse_form_data(body);
  const std::string expected = reference_default_layout(style, body);

  OutputStream streamed;
  streamed.flush_size = flush_sizes[(choice >> 5) & 3];
  write_default_layout(streamed, style, form_data_text(body), *decoder);
  check(streamed.buffer == expected, "streamed layout");
  if (!style.html) {
    check_plain_document(streamed.buffer, style, table);
    // The rows written in parts on two threads, a part's end put at a
    // pair's end a few bytes apart, are the same rows.
    OutputStream single;
    const RowStyle rows = default_layout_rows(style);
    const std::string_view text = form_data_text(body);
    write_rows(single, rows, text, *decoder);
    FakePlatform fake;
    fake.runs_beside = true;
    OutputStream parted;
    parted.system = &fake;
    write_rows_in_parts(parted, rows, text, *decoder, 1 + choice % 7);
    check(parted.buffer == single.buffer, "rows written in parts");
  }

  std::optional<std::string> form_name;
  if (table.form_name_index >= 0) {
    form_name = std::string(
        field_text(table, static_cast<std::size_t>(table.form_name_index)));
  }
  const FormScan scan = scan_form_data(body, *decoder);
  check(scan.form_name == form_name, "form name");
  check(scan.text == form_data_text(body), "data text");
  check(scan.text.empty() || scan.text.data() == body.data(),
        "data text in place");
  return 0;
}
