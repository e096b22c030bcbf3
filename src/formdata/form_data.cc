#include "formdata/form_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The value of each byte as a hexadecimal digit, -1 for other bytes.
struct HexTable {
  signed char value[256];
  constexpr HexTable() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
    }
  }
};
constexpr HexTable kHex;

int hex_digit_value(char c) {
  return kHex.value[static_cast<unsigned char>(c)];
}

bool is_hex_digit(char c) {
  return hex_digit_value(c) >= 0;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// 0x80 in every byte of `block` (eight bytes loaded in memory order) that
// equals `byte`, exactly: no borrow runs from one byte into the next.
std::uint64_t bytes_equal(std::uint64_t block, char byte) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  std::uint64_t x = block ^ (kOnes * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The eight bytes of `block` with every '+' turned into a space.
std::uint64_t plus_to_space(std::uint64_t block) {
  return block ^ ((bytes_equal(block, '+') >> 7) * ('+' ^ ' '));
}

// How many bytes, in memory order, stand before the first byte marked in
// `mask` (which bytes_equal made, and which is not zero).
std::size_t bytes_before_first(std::uint64_t mask) {
  static_assert(sizeof(std::uint64_t) == 8);
  std::uint64_t below = (mask & (~mask + 1)) - 1;
  // Every byte wholly below the mark is 0xff and the marked one 0x7f, so
  // counting the low bits of the bytes counts them and the mark.
  return static_cast<std::size_t>(((below & kOnes) * kOnes) >> 56) - 1;
}

// True when this machine stores the low byte of an integer first, which
// the block arithmetic above assumes for "first" and "before".
bool little_endian() {
  const std::uint64_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

int hex_pair_value(char high, char low) {
  return 16 * hex_digit_value(high) + hex_digit_value(low);
}

namespace {

// Decodes the '%' at `in`: with two hexadecimal digits behind it, the byte
// they give (three characters consumed); otherwise the '%' itself.
inline void decode_percent(const char*& in, const char* end, char*& out,
                           bool& made_nul) {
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

// url_decode, also telling whether an escape produced a NUL byte.
std::size_t decode(const char* in, std::size_t size, char* out,
                   bool& made_nul) {
  const char* const end = in + size;
  char* const first = out;
  // Eight bytes at a time: '+' becomes a space in the whole block. Without
  // a '%' the block is stored whole; the output never runs ahead of the
  // input, so decoding in place overwrites only bytes already read. With
  // one, only the bytes before the '%' are stored, and decoding goes on at
  // the '%'.
  static const bool blocks = little_endian();
  while (blocks && end - in >= 8) {
    std::uint64_t block;
    std::memcpy(&block, in, 8);
    const std::uint64_t percent = bytes_equal(block, '%');
    block = plus_to_space(block);
    if (percent == 0) {
      std::memcpy(out, &block, 8);
      in += 8;
      out += 8;
      continue;
    }
    const std::size_t before = bytes_before_first(percent);
    std::memcpy(out, &block, before);
    in += before;
    out += before;
    decode_percent(in, end, out, made_nul);
  }
  while (in < end) {
    if (*in == '%') {
      decode_percent(in, end, out, made_nul);
    } else {
      *out++ = *in == '+' ? ' ' : *in;
      ++in;
    }
  }
  return static_cast<std::size_t>(out - first);
}

std::size_t trimmed_length(const char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ')
    --length;
  return length;
}

}  // namespace

std::size_t url_decode(const char* in, std::size_t size, char* out) {
  bool made_nul = false;
  return decode(in, size, out, made_nul);
}

std::size_t field_count(const FieldTable& table) {
  return table.fields.size();
}

std::string_view field_name(const FieldTable& table, std::size_t i) {
  const FormField& field = table.fields[i];
  const std::uint64_t end = field.value_pos & ~kAbsentValue;
  return std::string_view(table.text)
      .substr(field.name_pos, end - field.name_pos);
}

std::optional<std::string_view> field_value(const FieldTable& table,
                                            std::size_t i) {
  const FormField& field = table.fields[i];
  if (field.value_pos & kAbsentValue) return std::nullopt;
  const std::uint64_t end = i + 1 < table.fields.size()
                                ? table.fields[i + 1].name_pos
                                : table.text.size();
  return std::string_view(table.text)
      .substr(field.value_pos, end - field.value_pos);
}

std::string_view field_text(const FieldTable& table, std::size_t i) {
  return field_value(table, i).value_or(std::string_view());
}

std::string_view without_final_line_break(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::string_view form_data_text(std::string_view raw) {
  return without_final_line_break(raw.substr(0, raw.find('\0')));
}

FieldTable parse_form_data(std::string_view raw) {
  const std::string_view text = form_data_text(raw);
  FieldTable table;
  // Decoding never lengthens a pair, so the decoded text fits in the size
  // of the data, and one count of the separators sizes the table.
  table.text.resize(text.size());
  table.fields.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1);
  char* const decoded = &table.text[0];
  std::size_t used = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t amp = text.find('&', pos);
    const std::size_t pair_end =
        amp == std::string_view::npos ? text.size() : amp;
    char* pair = decoded + used;
    bool made_nul = false;
    std::size_t length =
        decode(text.data() + pos, pair_end - pos, pair, made_nul);
    // A decoded NUL ends the pair.
    if (made_nul) length = std::strlen(pair);
    const void* eq = std::memchr(pair, '=', length);
    FormField field;
    field.name_pos = used;
    if (eq == nullptr) {
      const std::size_t name = trimmed_length(pair, length);
      field.value_pos = (used + name) | kAbsentValue;
      used += name;
    } else {
      const std::size_t eq_at =
          static_cast<std::size_t>(static_cast<const char*>(eq) - pair);
      const std::size_t name = trimmed_length(pair, eq_at);
      const std::size_t value =
          trimmed_length(pair + eq_at + 1, length - eq_at - 1);
      // The value moves up to stand right behind the name.
      std::memmove(pair + name, pair + eq_at + 1, value);
      field.value_pos = used + name;
      used += name + value;
    }
    if (std::string_view(
            pair, static_cast<std::size_t>((field.value_pos & ~kAbsentValue) -
                                           field.name_pos)) == "Form_Name") {
      table.form_name_index = static_cast<long>(table.fields.size());
    }
    table.fields.push_back(field);
    if (amp == std::string_view::npos) break;
    pos = pair_end + 1;
  }
  table.text.resize(used);
  return table;
}
