#include "output/data_fields.h"

#include <algorithm>

#include "common/encodings.h"

namespace {

constexpr std::string_view kCharsetField = "_charset_";

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// The encodings that the fallback rule reads as browsers do, or that no
// form is sent in: browsers send the fields of a UTF-16 page in UTF-8, and
// "replacement" stands for encodings that are never decoded.
bool read_by_default(std::string_view encoding) {
  return encoding == kUtf8 || encoding == "UTF-16BE" ||
         encoding == "UTF-16LE" || encoding == "replacement" ||
         encoding == "x-user-defined";
}

}  // namespace

TextDecoding text_decoding_for(platform::Platform& system,
                               const FieldTable& table) {
  TextDecoding decoding;
  decoding.system = &system;
  // The last such field counts, as for Form_Name.
  for (std::size_t i = field_count(table); i-- > 0;) {
    if (field_name(table, i) != kCharsetField) continue;
    const std::optional<std::string_view> encoding =
        encoding_for_label(field_text(table, i));
    if (encoding && !read_by_default(*encoding)) {
      decoding.encoding = std::string(*encoding);
    }
    break;
  }
  return decoding;
}

std::string text_as_utf8(const TextDecoding& decoding, std::string_view text) {
  std::string utf8;
  if (!decoding.encoding.empty()) {
    if (is_ascii(text) && ascii_stands_for_itself(decoding.encoding)) {
      return std::string(text);
    }
    if (decoding.encoding == kWindows1252) {
      append_windows1252_as_utf8(text, utf8);
      return utf8;
    }
    if (decoding.system->convert_to_utf8(decoding.encoding, text, utf8) &&
        is_valid_utf8(utf8)) {
      return utf8;
    }
    utf8.clear();
  }
  if (is_valid_utf8(text)) return std::string(text);
  append_windows1252_as_utf8(text, utf8);
  return utf8;
}

std::vector<DataField> data_fields(const FieldTable& table,
                                   const TextDecoding& decoding,
                                   const std::vector<std::string>& hidden) {
  std::vector<DataField> fields;
  fields.reserve(field_count(table));
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) {
      continue;
    }
    DataField field;
    field.name = text_as_utf8(decoding, name);
    if (const std::optional<std::string_view> value = field_value(table, i)) {
      field.value = text_as_utf8(decoding, *value);
    }
    fields.push_back(std::move(field));
  }
  return fields;
}
