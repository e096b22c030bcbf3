#include "output/document.h"

namespace {

constexpr std::string_view kHeaderStart = "<html><head><title>";
constexpr std::string_view kHeaderMiddle = "</title></head><body><h1>";
constexpr std::string_view kHeaderEnd =
    "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">";
constexpr std::string_view kFooterStart =
    "</table><br><br><strong>Converted by <cite>";
constexpr std::string_view kFooterEnd = "</cite></strong></body></html>";
constexpr std::string_view kRowStart = "<tr><td><strong>";
constexpr std::string_view kRowMiddle = "</strong></td><td><cite>";
constexpr std::string_view kRowEnd = "</cite></td></tr>";
constexpr std::string_view kErrorRowStart = "<tr><td><h2>";
constexpr std::string_view kErrorRowEnd = "</h2></td></tr>";

// Writes text that came from outside: escaped in HTML style, as it stands
// in plain style.
void write_content(OutputStream& out, const RunSettings& settings,
                   std::string_view text) {
  if (!settings.html_mode) {
    write_text(out, text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    write_text(out, text.substr(start, i - start));
    write_text(out, entity);
    start = i + 1;
  }
  write_text(out, text.substr(start));
}

}  // namespace

std::string html_escape(std::string_view text) {
  RunSettings html;
  html.html_mode = true;
  OutputStream out;
  write_content(out, html, text);
  return out.buffer;
}

void write_line(OutputStream& out, const RunSettings& settings,
                std::string_view text) {
  write_text(out, text);
  write_text(out, settings.line_terminator);
}

void write_header(OutputStream& out, const RunSettings& settings,
                  std::string_view title) {
  if (settings.html_mode) {
    write_text(out, kHeaderStart);
    write_text(out, title);
    write_text(out, kHeaderMiddle);
    write_text(out, title);
    write_line(out, settings, kHeaderEnd);
  } else {
    write_line(out, settings, title);
    write_line(out, settings, "");
  }
}

void write_footer(OutputStream& out, const RunSettings& settings) {
  if (settings.html_mode) {
    write_text(out, kFooterStart);
    write_text(out, kProgramVersion);
    write_line(out, settings, kFooterEnd);
  } else {
    write_line(out, settings, "");
    write_text(out, "Converted by ");
    write_line(out, settings, kProgramVersion);
  }
}

void write_default_layout(OutputStream& out, const RunSettings& settings,
                          const FieldTable& table) {
  write_header(out, settings, "Form results");
  for (const FormField& field : table.fields) {
    std::string_view value = field.value.value_or(std::string_view());
    if (settings.html_mode) {
      write_text(out, kRowStart);
      write_content(out, settings, field.name);
      write_text(out, kRowMiddle);
      write_content(out, settings, value);
      write_line(out, settings, kRowEnd);
    } else {
      write_text(out, field.name);
      write_text(out, ": ");
      write_text(out, value);
      write_line(out, settings, "");
    }
  }
  write_footer(out, settings);
}

bool write_error_document(OutputStream& out, const RunSettings& settings,
                          std::string_view message) {
  write_header(out, settings, "Error!");
  if (settings.html_mode) write_text(out, kErrorRowStart);
  write_content(out, settings, message);
  // In plain style the footer's leading empty line ends the message line.
  if (settings.html_mode) write_line(out, settings, kErrorRowEnd);
  write_footer(out, settings);
  return close_output(out);
}
