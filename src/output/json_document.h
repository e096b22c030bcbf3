// The JSON style (-j): one line per submission (JSON Lines), ended by the
// run's line terminator:
//   {"form":"order","fields":[{"name":"qty","value":"2"}, ...]}
// "form" is the form's name, or null when it has none; a pair without '='
// has "value":null.
#ifndef MERVALE_OUTPUT_JSON_DOCUMENT_H_
#define MERVALE_OUTPUT_JSON_DOCUMENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/data_fields.h"
#include "output/output_stream.h"

// Appends `utf8` to `json` as a JSON string, quotes included. '"', '\' and
// the bytes below 0x20 are escaped (\n, \r, \t, else \u00XX), and so are
// U+2028 and U+2029, which end a line in JavaScript; every other byte is
// as given.
void append_json_string(std::string_view utf8, std::string& json);

void write_json_document(OutputStream& out,
                         const std::optional<std::string>& form_name,
                         const std::vector<DataField>& fields,
                         std::string_view line_terminator);

// {"form":null,"fields":[],"error":"MESSAGE"}, then the line terminator.
void write_json_error_document(OutputStream& out, std::string_view message,
                               std::string_view line_terminator);

#endif  // MERVALE_OUTPUT_JSON_DOCUMENT_H_
