#include "formdata/form_data.h"

#include <cstdint>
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

// True when any of the eight bytes of `block` is `byte`.
bool has_byte(std::uint64_t block, char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t x = block ^ (kOnes * static_cast<unsigned char>(byte));
  return ((x - kOnes) & ~x & kHigh) != 0;
}

// The eight bytes of `block` with every '+' turned into a space.
std::uint64_t plus_to_space(std::uint64_t block) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  // 0x80 in every byte that is '+', exactly (no borrow between bytes).
  std::uint64_t plus = block ^ (kOnes * '+');
  plus = ~(((plus & kLow7) + kLow7) | plus | kLow7);
  return block ^ ((plus >> 7) * ('+' ^ ' '));
}

}  // namespace

int hex_pair_value(char high, char low) {
  return 16 * hex_digit_value(high) + hex_digit_value(low);
}

namespace {

// url_decode, also telling whether an escape produced a NUL byte.
std::size_t decode_in_place(char* text, std::size_t size, bool& made_nul) {
  const char* in = text;
  const char* const end = text + size;
  char* out = text;
  // Eight bytes at a time: '+' becomes a space in the whole block. Without
  // a '%' the block is stored whole; the output never runs ahead of the
  // input, so that overwrites only bytes already read. With one, only the
  // bytes before the '%' are stored, and decoding goes on at the '%'.
  while (end - in >= 8) {
    std::uint64_t block;
    std::memcpy(&block, in, 8);
    const bool escape = has_byte(block, '%');
    block = plus_to_space(block);
    if (!escape) {
      std::memcpy(out, &block, 8);
      in += 8;
      out += 8;
      continue;
    }
    std::size_t before = 0;
    while (in[before] != '%')
      ++before;
    std::memcpy(out, &block, before);
    in += before;
    out += before;
    if (end - in >= 3 && is_hex_digit(in[1]) && is_hex_digit(in[2])) {
      const char byte = static_cast<char>(hex_pair_value(in[1], in[2]));
      made_nul |= byte == '\0';
      *out++ = byte;
      in += 3;
    } else {
      *out++ = '%';
      ++in;
    }
  }
  while (in < end) {
    const char c = *in;
    if (c == '%' && end - in >= 3 && is_hex_digit(in[1]) &&
        is_hex_digit(in[2])) {
      const char byte = static_cast<char>(hex_pair_value(in[1], in[2]));
      made_nul |= byte == '\0';
      *out++ = byte;
      in += 3;
    } else {
      *out++ = c == '+' ? ' ' : c;
      ++in;
    }
  }
  return static_cast<std::size_t>(out - text);
}

}  // namespace

std::size_t url_decode(char* text, std::size_t size) {
  bool made_nul = false;
  return decode_in_place(text, size, made_nul);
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
    bool made_nul = false;
    std::size_t length = decode_in_place(pair, pair_end - pos, made_nul);
    // A decoded NUL ends the pair.
    if (made_nul) length = std::strlen(pair);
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
