// The documents written when no template applies: the default layout, which
// lists every field as name and value, straight from the data text (one row
// per pair, row_writer.h), and the error document, which shows one
// message. Both come as plain text or as a small HTML page (html_mode),
// and every line they end is ended with the run's line terminator.
#ifndef MERVALE_OUTPUT_DOCUMENT_H_
#define MERVALE_OUTPUT_DOCUMENT_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "formdata/url_decode.h"
#include "output/output_stream.h"
#include "output/row_writer.h"

// How a document is written: as plain text or as a small HTML page, and
// with which line terminator ("\r\n", "\n" or "\r") its lines end.
struct DocumentStyle {
  bool html = false;
  std::string line_terminator = "\r\n";
  // The names of the fields that the listing leaves out: hidden form
  // controls, tokens, honeypot fields (the reader files' HIDE).
  std::vector<std::string> hidden_fields;
};

// The texts around one field's row in the HTML default layout: row start,
// name, row middle, value, row end, line terminator.
constexpr std::string_view kRowStart = "<tr><td><strong>";
constexpr std::string_view kRowMiddle = "</strong></td><td><cite>";
constexpr std::string_view kRowEnd = "</cite></td></tr>";

// The character reference that stands for `c` in an HTML page (for & < > "
// and '), or the empty text for a character that stands for itself.
std::string_view html_entity(char c);

// `text` with & < > " ' written as HTML character references, so that it
// stands as text both in an element and in a quoted attribute value.
std::string html_escape(std::string_view text);

// write_text, then the line terminator.
void write_line(OutputStream& out, const DocumentStyle& style,
                std::string_view text);

void write_header(OutputStream& out, const DocumentStyle& style,
                  std::string_view title);
void write_footer(OutputStream& out, const DocumentStyle& style);

// The rows of the default layout, and the text of the error document, in
// `style`.
RowStyle default_layout_rows(const DocumentStyle& style);

// Header "Form results", one row per pair of `text` (the data text, as
// form_data_text gives it) in data order, decoded with `decoder`, footer.
// Leaves the stream open. In HTML style names and values are escaped,
// since the page is opened in a browser and they come from whoever filled
// in the form; in plain style every byte is written as decoded.
void write_default_layout(OutputStream& out, const DocumentStyle& style,
                          std::string_view text, const UrlDecoder& decoder);

// Header "Error!", the message, footer; then closes the stream and returns
// the result of the close.
bool write_error_document(OutputStream& out, const DocumentStyle& style,
                          std::string_view message);

#endif  // MERVALE_OUTPUT_DOCUMENT_H_
