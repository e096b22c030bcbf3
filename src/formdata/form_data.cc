#include "formdata/form_data.h"

#include <cstring>

#include "common/trim.h"

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_hex_digit(char c) {
  return hex_digit_value(c) >= 0;
}

}  // namespace

int hex_pair_value(char high, char low) {
  return 16 * hex_digit_value(high) + hex_digit_value(low);
}

std::size_t url_decode(char* text, std::size_t size) {
  const char* in = text;
  const char* const end = text + size;
  // Plain bytes before the first escape stay where they are.
  while (in < end && *in != '%' && *in != '+')
    ++in;
  char* out = text + (in - text);
  while (in < end) {
    char c = *in;
    if (c == '+') {
      *out++ = ' ';
      ++in;
    } else if (c == '%' && end - in >= 3 && is_hex_digit(in[1]) &&
               is_hex_digit(in[2])) {
      *out++ = static_cast<char>(hex_pair_value(in[1], in[2]));
      in += 3;
    } else {
      *out++ = c;
      ++in;
    }
  }
  return static_cast<std::size_t>(out - text);
}

void parse_form_data(std::string& text, FieldTable& table) {
  char* const data = &text[0];
  // A NUL byte ends the data text.
  const std::size_t data_size = std::strlen(data);
  std::size_t pos = 0;
  while (true) {
    const void* amp = std::memchr(data + pos, '&', data_size - pos);
    const std::size_t pair_end =
        amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - data)
            : data_size;
    char* pair = data + pos;
    std::size_t length = url_decode(pair, pair_end - pos);
    // A decoded NUL ends the pair.
    if (const void* nul = std::memchr(pair, '\0', length)) {
      length = static_cast<std::size_t>(static_cast<const char*>(nul) - pair);
    }
    std::string_view decoded(pair, length);
    FormField field;
    std::size_t eq = decoded.find('=');
    if (eq == std::string_view::npos) {
      field.name = decoded;
    } else {
      field.name = decoded.substr(0, eq);
      std::string_view value = decoded.substr(eq + 1);
      trim_trailing_spaces(value);
      field.value = value;
    }
    trim_trailing_spaces(field.name);
    if (field.name == "Form_Name") {
      table.form_name_index = static_cast<int>(table.fields.size());
    }
    table.fields.push_back(field);
    if (!amp) break;
    pos = pair_end + 1;
  }
}
