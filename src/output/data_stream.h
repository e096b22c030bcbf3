// The JSON and CSV documents written straight from the data text: each
// name and value is decoded into a small scratch buffer (a name without an
// escape or a '+' is read where it stands), and written escaped into the
// output stream's buffer, its UTF-8 checked on the way; only a text that
// turns out not to be UTF-8 is converted and written again. No field table
// and no copy of the form is built, however large it is.
#ifndef MERVALE_OUTPUT_DATA_STREAM_H_
#define MERVALE_OUTPUT_DATA_STREAM_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formdata/url_decode.h"
#include "output/data_fields.h"
#include "output/output_stream.h"

// Write the JSON document (json_document.h) or the CSV document, a header
// record of the names and a record of the values (csv_document.h; no
// fields at all give an empty document), of the fields
// data_fields(parse_form_data(data), decoding, hidden) lists, `data` being
// the data text (form_data_text). `form_name` is the
// form's name as the data gives it (before any conversion). Leave the
// stream open.
void stream_json_document(OutputStream& out, std::string_view data,
                          const UrlDecoder& decoder,
                          const TextDecoding& decoding,
                          const std::optional<std::string>& form_name,
                          const std::vector<std::string>& hidden,
                          std::string_view line_terminator);
void stream_csv_document(OutputStream& out, std::string_view data,
                         const UrlDecoder& decoder,
                         const TextDecoding& decoding,
                         const std::vector<std::string>& hidden,
                         std::string_view line_terminator);

#endif  // MERVALE_OUTPUT_DATA_STREAM_H_
