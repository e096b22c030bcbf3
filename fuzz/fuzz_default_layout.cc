// The streamed default layout and the form-name scan against the field
// table, on any bytes: the first byte picks the style, the line terminator,
// the decoder and a small buffer size, the rest is the form body.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "decoder_paths.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/document.h"
#include "reference_layout.h"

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

  const FieldTable table = parse_form_data(body);
  const std::string expected = reference_default_layout(style, body);

  OutputStream streamed;
  streamed.flush_size = flush_sizes[(choice >> 5) & 3];
  write_default_layout(streamed, style, form_data_text(body), *decoder);
  check(streamed.buffer == expected, "streamed layout");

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
