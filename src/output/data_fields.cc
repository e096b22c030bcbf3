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

TextDecoding text_decoding_for_label(platform::Platform& system,
                                     const std::optional<std::string>& label) {
  TextDecoding decoding;
  decoding.system = &system;
  if (!label) return decoding;
  const std::optional<std::string_view> encoding = encoding_for_label(*label);
  if (encoding && !read_by_default(*encoding)) {
    decoding.encoding = std::string(*encoding);
  }
  return decoding;
}

TextDecoding text_decoding_for(platform::Platform& system,
                               const FieldTable& table) {
  // The last such field counts, as for Form_Name.
  for (std::size_t i = field_count(table); i-- > 0;) {
    if (field_name(table, i) == kCharsetField) {
      return text_decoding_for_label(system, std::string(field_text(table, i)));
    }
  }
  return text_decoding_for_label(system, std::nullopt);
}

std::string_view utf8_view(const TextDecoding& decoding, std::string_view text,
                           std::string& converted) {
  return utf8_view(decoding, text,
                   TextScan{text.size(), is_ascii(text), is_valid_utf8(text)},
                   converted);
}

std::string_view utf8_view(const TextDecoding& decoding, std::string_view text,
                           const TextScan& scan, std::string& converted) {
  converted.clear();
  if (decoding.encoding.empty() && scan.valid_utf8) return text;
  if (!decoding.encoding.empty()) {
    if (scan.ascii && ascii_stands_for_itself(decoding.encoding)) {
      return text;
    }
    if (decoding.encoding == kWindows1252) {
      append_windows1252_as_utf8(text, converted);
      return converted;
    }
    if (decoding.system->convert_to_utf8(decoding.encoding, text, converted) &&
        is_valid_utf8(converted)) {
      return converted;
    }
    converted.clear();
  }
  if (scan.valid_utf8) return text;
  append_windows1252_as_utf8(text, converted);
  return converted;
}

std::string text_as_utf8(const TextDecoding& decoding, std::string_view text) {
  std::string converted;
  return std::string(utf8_view(decoding, text, converted));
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
