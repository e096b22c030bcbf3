// The default layout written straight from the data text: each name and
// value is decoded from the data into the output stream's buffer, which is
// written out whenever it is full, so that no decoded copy of the form and
// no field table is ever built.
#ifndef MERVALE_OUTPUT_DEFAULT_LAYOUT_STREAM_H_
#define MERVALE_OUTPUT_DEFAULT_LAYOUT_STREAM_H_

#include <string_view>

#include "formdata/url_decode.h"
#include "output/document.h"
#include "output/output_stream.h"

// Writes exactly what write_default_layout(out, style,
// parse_form_data(data)) writes. `data` is the data text, as
// form_data_text gives it. Decodes with `decoder`. Leaves the stream open.
//
// Trailing spaces of a name or value are trimmed by stepping back over
// them in the buffer; a run of spaces that reaches the end of a full
// buffer is held back, and written in front of what follows only if
// something other than spaces follows in the same name or value.
void stream_default_layout(OutputStream& out, const DocumentStyle& style,
                           std::string_view data, const UrlDecoder& decoder);

#endif  // MERVALE_OUTPUT_DEFAULT_LAYOUT_STREAM_H_
