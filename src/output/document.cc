#include "output/document.h"

#include <algorithm>
#include <optional>

#include "common/encodings.h"
#include "formdata/form_pairs.h"
#include "output/row_writer.h"

namespace {

constexpr std::string_view kHeaderHead = "<html><head>";
constexpr std::string_view kHeaderTitle = "<title>";
constexpr std::string_view kHeaderMiddle = "</title></head><body><h1>";
constexpr std::string_view kHeaderEnd =
    "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">";
constexpr std::string_view kFooterStart =
    "</table><br><br><strong>Converted by <cite>";
constexpr std::string_view kFooterEnd = "</cite></strong></body></html>";
constexpr std::string_view kErrorRowStart = "<tr><td><h2>";
constexpr std::string_view kErrorRowEnd = "</h2></td></tr>";

}  // namespace

RowStyle default_layout_rows(const DocumentStyle& style) {
  RowStyle rows;
  if (style.html) {
    rows.row_start = kRowStart;
    rows.middle = kRowMiddle;
    rows.row_end = kRowEnd;
    rows.escaper = Escaper::kHtml;
  } else {
    rows.middle = ": ";
    rows.escaper = Escaper::kShown;
  }
  rows.terminator = style.line_terminator;
  rows.hidden = &style.hidden_fields;
  return rows;
}

namespace {

// What the texts an HTML document writes are made of, for its character set.
struct TextKinds {
  bool ascii = true;
  bool valid_utf8 = true;
  // The encoding that a _charset_ field's value names, if any and if a
  // page that declares it is read in it.
  std::optional<std::string_view> named;
};

void add_text(TextKinds& kinds, std::string_view text) {
  if (!kinds.ascii && !kinds.valid_utf8) return;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      kinds.ascii = false;
      break;
    }
  }
  if (!kinds.ascii && kinds.valid_utf8) kinds.valid_utf8 = is_valid_utf8(text);
}

// The decoded name and value of every pair the layout lists.
TextKinds text_kinds_of(std::string_view text, const UrlDecoder& decoder,
                        const std::vector<std::string>& hidden) {
  TextKinds kinds;
  std::string name;
  std::string value;
  const auto decode = [&](const char* from, const char* to, std::string& into) {
    into.resize(static_cast<std::size_t>(to - from));
    into.resize(
        field_length(into.data(), decoder.decode(from, into.size(), &into[0])));
  };
  const char* const end = text.data() + text.size();
  const char* pair = text.data();
  while (true) {
    const PairSpans spans = classify_pair(pair, end);
    decode(pair, spans.name_end, name);
    value.clear();
    if (spans.value) decode(spans.value, spans.value_end, value);
    if (name == "_charset_") {
      // An encoding the page could not be read in decides nothing: the
      // page says what its bytes are, as without the field.
      const auto named = encoding_for_label(value);
      if (named && page_is_read_in(*named)) kinds.named = named;
    }
    if (std::find(hidden.begin(), hidden.end(), name) == hidden.end()) {
      add_text(kinds, name);
      add_text(kinds, value);
    }
    if (spans.end == end) break;
    pair = spans.end + 1;
  }
  return kinds;
}

// The character set a page of such texts declares: none for ASCII alone,
// whose bytes stay as they always were.
std::optional<std::string_view> declared_charset(const TextKinds& kinds) {
  if (kinds.ascii) return std::nullopt;
  if (kinds.named) return kinds.named;
  return kinds.valid_utf8 ? kUtf8 : kWindows1252;
}

// The document's head and title, its character set declared when there is
// one to declare.
void write_head(OutputStream& out, const DocumentStyle& style,
                std::string_view title,
                std::optional<std::string_view> charset) {
  if (!style.html) {
    write_header(out, style, title);
    return;
  }
  write_text(out, kHeaderHead);
  if (charset) {
    write_text(out, "<meta charset=\"");
    write_text(out, *charset);
    write_text(out, "\">");
  }
  write_text(out, kHeaderTitle);
  write_text(out, title);
  write_text(out, kHeaderMiddle);
  write_text(out, title);
  write_line(out, style, kHeaderEnd);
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
      // Callers take the empty result as the sign to keep the byte itself.
      return std::string_view();
  }
}

std::string html_escape(std::string_view text) {
  std::string escaped;
  // A lower bound: every byte yields at least one, and entities make the string grow further.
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
    write_text(out, kHeaderHead);
    write_text(out, kHeaderTitle);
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
  std::optional<std::string_view> charset;
  if (style.html)
    charset =
        declared_charset(text_kinds_of(text, decoder, style.hidden_fields));
  write_head(out, style, "Form results", charset);
  write_rows(out, default_layout_rows(style), text, decoder);
  write_footer(out, style);
}

bool write_error_document(OutputStream& out, const DocumentStyle& style,
                          std::string_view message) {
  TextKinds kinds;
  add_text(kinds, message);
  write_head(out, style, "Error!", declared_charset(kinds));
  if (style.html) write_text(out, kErrorRowStart);
  write_field_text(out, default_layout_rows(style), message);
  // In plain style the footer's leading empty line ends the message line.
  if (style.html) write_line(out, style, kErrorRowEnd);
  write_footer(out, style);
  return close_output(out);
}
