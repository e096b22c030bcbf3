// The default layout written from the field table, one field at a time,
// by the plainest code that can say it: the reference that the streamed
// layout (write_default_layout) is held to, in the tests and the fuzz
// targets.
#ifndef MERVALE_TESTS_REFERENCE_LAYOUT_H_
#define MERVALE_TESTS_REFERENCE_LAYOUT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "formdata/form_data.h"
#include "output/document.h"
#include "output/output_stream.h"

// The document write_default_layout writes for the data `raw`.
inline std::string reference_default_layout(const DocumentStyle& style,
                                            std::string_view raw) {
  const FieldTable table = parse_form_data(raw);
  OutputStream out;
  write_header(out, style, "Form results");
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    const std::string_view value = field_text(table, i);
    if (style.html) {
      write_text(out, kRowStart);
      write_text(out, html_escape(name));
      write_text(out, kRowMiddle);
      write_text(out, html_escape(value));
      write_line(out, style, kRowEnd);
    } else {
      write_text(out, name);
      write_text(out, ": ");
      write_text(out, value);
      write_line(out, style, "");
    }
  }
  write_footer(out, style);
  return out.buffer;
}

#endif  // MERVALE_TESTS_REFERENCE_LAYOUT_H_
