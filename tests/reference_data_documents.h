// The JSON and CSV documents built from the field table, the plain way: the
// oracle that the streamed writers (data_stream.h) are held to.
#ifndef MERVALE_TESTS_REFERENCE_DATA_DOCUMENTS_H_
#define MERVALE_TESTS_REFERENCE_DATA_DOCUMENTS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/csv_document.h"
#include "output/data_fields.h"
#include "output/json_document.h"

inline void append_reference_json_value(const std::optional<std::string>& text,
                                        std::string& json) {
  if (text) {
    append_json_string(*text, json);
  } else {
    json += kJsonNull;
  }
}

inline std::string reference_json_document(
    const std::optional<std::string>& form_name,
    const std::vector<DataField>& fields, std::string_view line_terminator) {
  std::string json(kJsonStart);
  append_reference_json_value(form_name, json);
  json += kJsonFields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) json += ',';
    json += kJsonName;
    append_json_string(fields[i].name, json);
    json += kJsonValue;
    append_reference_json_value(fields[i].value, json);
    json += kJsonFieldEnd;
  }
  json += kJsonEnd;
  json += line_terminator;
  return json;
}

// The header record and the record of the values; no fields at all give an
// empty document.
inline std::string reference_csv_document(const CsvRow& row,
                                          std::string_view line_terminator) {
  std::string csv;
  if (row.names.empty()) return csv;
  append_csv_record(row.names, line_terminator, csv);
  append_csv_record(row.values, line_terminator, csv);
  return csv;
}

#endif  // MERVALE_TESTS_REFERENCE_DATA_DOCUMENTS_H_
