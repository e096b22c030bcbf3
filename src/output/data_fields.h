// The fields as the data styles (JSON and CSV) list them: every field in
// data order, as the default layout lists them, but those the reader file
// hides; every name and value as typed, in UTF-8.
#ifndef MERVALE_OUTPUT_DATA_FIELDS_H_
#define MERVALE_OUTPUT_DATA_FIELDS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/encodings.h"
#include "formdata/form_data.h"
#include "platform/platform.h"

struct DataField {
  std::string name;
  // Absent when the pair held no '='.
  std::optional<std::string> value;
};

// How submitted text becomes UTF-8: text that is valid UTF-8 stays as it
// is, and other text is read as windows-1252, as browsers read a form that
// names no encoding. A `_charset_` field, which browsers fill with the
// form's encoding, that names another encoding (a label as browsers read
// them) has every text read in that encoding instead: windows-1252 by the
// program itself, any other where the system can convert from it, and
// text that is not valid in it by the rule above. Nothing is ever dropped.
struct TextDecoding {
  platform::Platform* system = nullptr;
  // The canonical name of the form's own encoding; empty for the rule
  // above.
  std::string encoding;
};

// The decoding that a `_charset_` field of this value calls for (none: no
// such field).
TextDecoding text_decoding_for_label(platform::Platform& system,
                                     const std::optional<std::string>& label);

// The decoding that the fields of `table` call for.
TextDecoding text_decoding_for(platform::Platform& system,
                               const FieldTable& table);

// `text` in UTF-8, as `decoding` reads it.
std::string text_as_utf8(const TextDecoding& decoding, std::string_view text);

// The same without a copy where `text` already is what it reads as: then
// `text` itself, else the converted text, which is kept in `converted`.
std::string_view utf8_view(const TextDecoding& decoding, std::string_view text,
                           std::string& converted);
// The same for a text of which `scan` (scan_text) tells what it holds.
std::string_view utf8_view(const TextDecoding& decoding, std::string_view text,
                           const TextScan& scan, std::string& converted);

// The fields of `table` in data order, in UTF-8, without those whose
// decoded name is one of `hidden` (byte for byte).
std::vector<DataField> data_fields(const FieldTable& table,
                                   const TextDecoding& decoding,
                                   const std::vector<std::string>& hidden);

#endif  // MERVALE_OUTPUT_DATA_FIELDS_H_
