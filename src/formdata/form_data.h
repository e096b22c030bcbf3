// The decoded form submission: an application/x-www-form-urlencoded body
// split into name/value pairs, in the order in which they were submitted.
#ifndef MERVALE_FORMDATA_FORM_DATA_H_
#define MERVALE_FORMDATA_FORM_DATA_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FormField {
  std::string_view name;  // never absent, may be empty
  // Absent when the pair holds no '='; reads as the empty text everywhere
  // else (documents, templates, the form name).
  std::optional<std::string_view> value;
};

struct FieldTable {
  // Every pair of the data, in data order; the table grows as needed.
  std::vector<FormField> fields;
  // Index of the field named exactly "Form_Name" (the last one wins), or -1.
  int form_name_index = -1;
};

// The value of two hexadecimal digits (either case), 0-255. Both characters
// must be hexadecimal digits.
int hex_pair_value(char high, char low);

// Decodes `size` bytes at `text` in place: '+' becomes a space, '%' and two
// hexadecimal digits become that byte, and every other byte (a '%' without
// two digits behind it included) is copied. Each input byte is read once.
// Returns the decoded length, which is never more than `size`.
std::size_t url_decode(char* text, std::size_t size);

// Splits `text` at '&', decodes each pair, splits it at the first '=' and
// trims trailing spaces from name and value; appends one field per pair to
// `table` and marks the Form_Name field. A NUL byte in `text` ends the data;
// a NUL that decoding produces ends its pair there. The fields point into
// `text`, which is changed in place and must outlive the table.
void parse_form_data(std::string& text, FieldTable& table);

#endif  // MERVALE_FORMDATA_FORM_DATA_H_
