/*
 * Turns text into JSON string literals by alternating two steps until the input is used up.
 * json_plain_run measures the bytes that can be copied unchanged, and json_escape replaces what
 * stopped it. The error document is built on the same loop and handed to the stream as one piece.
 */
#include "output/json_document.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

std::size_t json_plain_run(std::string_view utf8) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Nonzero exactly when some byte of x is zero. A borrow may also mark bytes above a real zero,
  // so the result tells whether, not where.
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  std::size_t i = 0;
  // A block at a time while no byte is below 0x20, '"', '\\' or 0xE2 (the
  // first byte of U+2028 and U+2029).
#ifdef MERVALE_BLOCKS16
  while (i + 16 <= utf8.size()) {
    const unsigned stop = json_stops16(load16(utf8.data() + i));
    if (stop != 0) return i + lowest_bit(stop);
    i += 16;
  }
#endif
  while (i + 8 <= utf8.size()) {
    std::uint64_t x;
    std::memcpy(&x, utf8.data() + i, 8);
    // XOR turns a sought byte into zero. In the range test 0x1F - 0x20 sets the high bit, while ~x
    // rules out bytes from 0x80 up.
    if (((x - 0x20 * kOnes) & ~x & kHighs) | has_zero(x ^ ('"' * kOnes)) |
        has_zero(x ^ ('\\' * kOnes)) | has_zero(x ^ (0xE2 * kOnes))) {
      break;
    }
    i += 8;
  }
  // Finds the exact stop within the block that broke the loop, or checks the last seven bytes or
  // fewer.
  for (; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == '"' || c == '\\' || c == 0xE2) break;
  }
  return i;
}

std::size_t json_escape(std::string_view utf8, char (&escape)[6],
                        std::size_t& escape_length) {
  // `utf8` must not be empty.
  const unsigned char c = static_cast<unsigned char>(utf8[0]);
  std::string_view named;
  switch (c) {
    case '"':
      named = "\\\"";
      break;
    case '\\':
      named = "\\\\";
      break;
    case '\n':
      named = "\\n";
      break;
    case '\r':
      named = "\\r";
      break;
    case '\t':
      named = "\\t";
      break;
    default:
      break;
  }
  if (!named.empty()) {
    named.copy(escape, named.size());
    escape_length = named.size();
    return 1;
  }
  if (c < 0x20) {
    std::memcpy(escape, "\\u00", 4);
    escape[4] = kHexDigits[c >> 4];
    escape[5] = kHexDigits[c & 0xF];
    escape_length = 6;
    return 1;
  }
  // U+2028 and U+2029 end a line in JavaScript.
  if (utf8.size() >= 3 && utf8[1] == '\x80' &&
      (utf8[2] == '\xA8' || utf8[2] == '\xA9')) {
    std::memcpy(escape, utf8[2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
    escape_length = 6;
    return 3;
  }
  // For E2 82 AC only E2 is copied here; the next plain run takes the other two.
  escape[0] = utf8[0];
  escape_length = 1;
  return 1;
}

void append_json_string(std::string_view utf8, std::string& json) {
  json.reserve(json.size() + utf8.size() + 2);
  json += '"';
  while (!utf8.empty()) {
    const std::size_t run = json_plain_run(utf8);
    json.append(utf8, 0, run);
    utf8.remove_prefix(run);
    if (utf8.empty()) break;
    char escape[6];
    std::size_t length = 0;
    // At least one byte goes each time, so the loop ends.
    utf8.remove_prefix(json_escape(utf8, escape, length));
    json.append(escape, length);
  }
  json += '"';
}

void write_json_error_document(OutputStream& out, std::string_view message,
                               std::string_view line_terminator) {
  std::string json = "{\"form\":null,\"fields\":[],\"error\":";
  append_json_string(message, json);
  json += '}';
  json += line_terminator;
  write_text(out, json);
}
