// The decoded form submission: an application/x-www-form-urlencoded body
// split into name/value pairs, in the order in which they were submitted.
#ifndef MERVALE_FORMDATA_FORM_DATA_H_
#define MERVALE_FORMDATA_FORM_DATA_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formdata/url_decode.h"

// Where one field stands in its table's decoded text. Names and values lie
// end to end in the text (name 0, value 0, name 1, ...), so two offsets per
// field say everything: a body of nothing but '&' costs 16 bytes a pair.
struct FormField {
  std::uint64_t name_pos = 0;
  // Where the value starts; kAbsentValue is or-ed in when the pair held no
  // '=' (the value then reads as the empty text everywhere).
  std::uint64_t value_pos = 0;
};
constexpr std::uint64_t kAbsentValue = std::uint64_t{1} << 63;

struct FieldTable {
  // The decoded names and values, end to end.
  std::string text;
  // Every pair of the data, in data order.
  std::vector<FormField> fields;
  // Index of the field named exactly "Form_Name" (the last one wins), or -1.
  long form_name_index = -1;
};

std::size_t field_count(const FieldTable& table);
// The decoded, trimmed name of field `i`; never absent, may be empty.
std::string_view field_name(const FieldTable& table, std::size_t i);
// The decoded, trimmed value of field `i`; absent when its pair held no '='.
std::optional<std::string_view> field_value(const FieldTable& table,
                                            std::size_t i);
// field_value, an absent value reading as the empty text.
std::string_view field_text(const FieldTable& table, std::size_t i);

// The data text of a raw submission: up to its first NUL byte, without one
// line break (CR LF, LF or CR) at its very end. Form data encodes its own
// line breaks as %0D%0A, so a raw one at the end is the mail program's or
// the editor's, never part of the last value.
std::string_view form_data_text(std::string_view raw);
// `text` without one line break (CR LF, LF or CR) at its very end.
std::string_view without_final_line_break(std::string_view text);

// One field per pair of form_data_text(`text`), in data order, split and
// decoded by the rules of form_pairs.h, with the Form_Name field marked.
FieldTable parse_form_data(std::string_view text);

#endif  // MERVALE_FORMDATA_FORM_DATA_H_
