// The default layout written from the field table, one field at a time,
// by the plainest code that can say it: the reference that the streamed
// layout (write_default_layout) is held to, in the tests and the fuzz
// targets.
#ifndef MERVALE_TESTS_REFERENCE_LAYOUT_H_
#define MERVALE_TESTS_REFERENCE_LAYOUT_H_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/encodings.h"
#include "common/shown_text.h"
#include "formdata/form_data.h"
#include "output/document.h"
#include "output/output_stream.h"

// `text` with every line break (CR LF, LF or CR) as `line_break`.
inline std::string with_line_breaks(std::string_view text,
                                    std::string_view line_break) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += line_break;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A name or value as the layout of `style` writes it.
inline std::string reference_field(const DocumentStyle& style,
                                   std::string_view text) {
  if (style.html) {
    return with_line_breaks(html_escape(text), "<br>" + style.line_terminator);
  }
  return with_line_breaks(shown_text(text, LineBreaks::kKept),
                          style.line_terminator + "  ");
}

// The character set the page declares for these texts.
inline std::optional<std::string_view> reference_charset(
    const std::vector<std::string_view>& texts,
    std::optional<std::string_view> named) {
  bool ascii = true;
  bool utf8 = true;
  for (std::string_view text : texts) {
    for (char c : text)
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    utf8 = utf8 && is_valid_utf8(text);
  }
  if (ascii) return std::nullopt;
  if (named) return named;
  return utf8 ? kUtf8 : kWindows1252;
}

inline std::string reference_head(const DocumentStyle& style,
                                  std::string_view title,
                                  std::optional<std::string_view> charset) {
  OutputStream out;
  write_header(out, style, title);
  if (charset) {
    out.buffer.insert(std::string_view("<html><head>").size(),
                      "<meta charset=\"" + std::string(*charset) + "\">");
  }
  return out.buffer;
}

// The document write_default_layout writes for the data `raw`.
inline std::string reference_default_layout(const DocumentStyle& style,
                                            std::string_view raw) {
  const FieldTable table = parse_form_data(raw);
  std::vector<std::string_view> texts;
  std::optional<std::string_view> named;
  std::string rows;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    const std::string_view value = field_text(table, i);
    // Only an encoding that a page declaring it is read in: not
    // replacement, nor UTF-16 (read as UTF-8), nor x-user-defined (read as
    // windows-1252).
    const std::optional<std::string_view> label = encoding_for_label(value);
    if (name == "_charset_" && label && *label != "replacement" &&
        *label != "UTF-16BE" && *label != "UTF-16LE" &&
        *label != "x-user-defined")
      named = label;
    if (std::find(style.hidden_fields.begin(), style.hidden_fields.end(),
                  name) != style.hidden_fields.end()) {
      continue;
    }
    texts.push_back(name);
    texts.push_back(value);
    if (style.html) {
      rows += std::string(kRowStart) + reference_field(style, name) +
              std::string(kRowMiddle) + reference_field(style, value) +
              std::string(kRowEnd) + style.line_terminator;
    } else {
      rows += reference_field(style, name) + ": " +
              reference_field(style, value) + style.line_terminator;
    }
  }
  OutputStream out;
  write_footer(out, style);
  return reference_head(
             style, "Form results",
             style.html ? reference_charset(texts, named) : std::nullopt) +
         rows + out.buffer;
}

#endif  // MERVALE_TESTS_REFERENCE_LAYOUT_H_
