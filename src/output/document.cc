#include "output/document.h"

#include "output/row_writer.h"

namespace {

constexpr std::string_view kHeaderStart = "<html><head><title>";
constexpr std::string_view kHeaderMiddle = "</title></head><body><h1>";
constexpr std::string_view kHeaderEnd =
    "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">";
constexpr std::string_view kFooterStart =
    "</table><br><br><strong>Converted by <cite>";
constexpr std::string_view kFooterEnd = "</cite></strong></body></html>";
constexpr std::string_view kErrorRowStart = "<tr><td><h2>";
constexpr std::string_view kErrorRowEnd = "</h2></td></tr>";

// Writes text that came from outside: escaped in HTML style, as it stands
// in plain style.
void write_content(OutputStream& out, const DocumentStyle& style,
                   std::string_view text) {
  if (!style.html) {
    write_text(out, text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity = html_entity(text[i]);
    if (entity.empty()) continue;
    write_text(out, text.substr(start, i - start));
    write_text(out, entity);
    start = i + 1;
  }
  write_text(out, text.substr(start));
}

}  // namespace

std::string_view html_entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\'':
      return "&#39;";
    default:
      return std::string_view();
  }
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    std::string_view entity = html_entity(c);
    if (entity.empty()) {
      escaped += c;
    } else {
      escaped += entity;
    }
  }
  return escaped;
}

void write_line(OutputStream& out, const DocumentStyle& style,
                std::string_view text) {
  write_text(out, text);
  write_text(out, style.line_terminator);
}

void write_header(OutputStream& out, const DocumentStyle& style,
                  std::string_view title) {
  if (style.html) {
    write_text(out, kHeaderStart);
    write_text(out, title);
    write_text(out, kHeaderMiddle);
    write_text(out, title);
    write_line(out, style, kHeaderEnd);
  } else {
    write_line(out, style, title);
    write_line(out, style, "");
  }
}

void write_footer(OutputStream& out, const DocumentStyle& style) {
  if (style.html) {
    write_text(out, kFooterStart);
    write_text(out, kProgramVersion);
    write_line(out, style, kFooterEnd);
  } else {
    write_line(out, style, "");
    write_text(out, "Converted by ");
    write_line(out, style, kProgramVersion);
  }
}

void write_default_layout(OutputStream& out, const DocumentStyle& style,
                          std::string_view text, const UrlDecoder& decoder) {
  write_header(out, style, "Form results");
  RowStyle rows;
  if (style.html) {
    rows.row_start = kRowStart;
    rows.middle = kRowMiddle;
    rows.row_end = kRowEnd;
    rows.escaper = Escaper::kHtml;
  } else {
    rows.middle = ": ";
  }
  rows.terminator = style.line_terminator;
  write_rows(out, rows, text, decoder);
  write_footer(out, style);
}

bool write_error_document(OutputStream& out, const DocumentStyle& style,
                          std::string_view message) {
  write_header(out, style, "Error!");
  if (style.html) write_text(out, kErrorRowStart);
  write_content(out, style, message);
  // In plain style the footer's leading empty line ends the message line.
  if (style.html) write_line(out, style, kErrorRowEnd);
  write_footer(out, style);
  return close_output(out);
}
