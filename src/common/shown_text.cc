#include "common/shown_text.h"

#include <algorithm>

namespace {

unsigned char byte_at(const char* p, std::size_t i) {
  return static_cast<unsigned char>(p[i]);
}

}  // namespace

std::size_t first_unshown(const char* text, std::size_t length) {
  std::size_t i = 0;
#ifdef MERVALE_BLOCKS16
  // Four blocks at a time while none holds such a byte, as most do not.
  for (; i + 64 <= length; i += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(unshown_mask16(load16(text + i)),
                                  unshown_mask16(load16(text + i + 16))),
                     _mm_or_si128(unshown_mask16(load16(text + i + 32)),
                                  unshown_mask16(load16(text + i + 48))));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= length; i += 16) {
    if (const unsigned bits = unshown_bytes16(load16(text + i)))
      return i + lowest_bit(bits);
  }
#endif
  for (; i < length; ++i) {
    if (shown_class(text[i]) != kShownAsItself) return i;
  }
  return length;
}

int shown_sequence_length(const char* p, std::size_t available) {
  if (available < 2) return -1;
  const unsigned char second = byte_at(p, 1);
  if (byte_at(p, 0) == 0xc2) return second >= 0x80 && second <= 0x9f ? 2 : 0;
  // 0xE2: U+202A-U+202E are E2 80 AA-AE, U+2066-U+2069 are E2 81 A6-A9.
  if (second != 0x80 && second != 0x81) return 0;
  if (available < 3) return -1;
  const unsigned char third = byte_at(p, 2);
  if (second == 0x80) return third >= 0xaa && third <= 0xae ? 3 : 0;
  return third >= 0xa6 && third <= 0xa9 ? 3 : 0;
}

char* put_code_point(const char* p, int length, char* out) {
  const unsigned code =
      length == 2 ? (byte_at(p, 0) & 0x1fu) << 6 | (byte_at(p, 1) & 0x3fu)
                  : (byte_at(p, 0) & 0x0fu) << 12 |
                        (byte_at(p, 1) & 0x3fu) << 6 | (byte_at(p, 2) & 0x3fu);
  constexpr char kHex[] = "0123456789ABCDEF";
  *out++ = '<';
  *out++ = 'U';
  *out++ = '+';
  for (int shift = 12; shift >= 0; shift -= 4)
    *out++ = kHex[(code >> shift) & 0xf];
  *out++ = '>';
  return out;
}

namespace shown_text_detail {

std::size_t resolve_carry(ShownCarry& carry, std::string_view next,
                          bool text_ends, char* out, std::size_t& written) {
  // The carried bytes are a lead byte and at most one byte behind it, and
  // no sequence is longer than three bytes.
  char joined[3];
  std::size_t size = 0;
  for (; size < carry.size; ++size)
    joined[size] = carry.bytes[size];
  const std::size_t from_next = std::min<std::size_t>(next.size(), 3 - size);
  for (std::size_t i = 0; i < from_next; ++i)
    joined[size + i] = next[i];
  const int sequence = shown_sequence_length(joined, size + from_next);
  if (sequence < 0 && !text_ends) {
    // Still too few bytes to tell: the whole (short) piece waits too.
    for (std::size_t i = 0; i < from_next; ++i)
      carry.bytes[carry.size++] = next[i];
    written = 0;
    return next.size();
  }
  if (sequence <= 0) {
    // No sequence: the carried bytes stand for themselves (none of them
    // but the first can start another).
    for (std::size_t i = 0; i < carry.size; ++i)
      out[i] = carry.bytes[i];
    written = carry.size;
    carry.size = 0;
    return 0;
  }
  written =
      static_cast<std::size_t>(put_code_point(joined, sequence, out) - out);
  const std::size_t used = static_cast<std::size_t>(sequence) - carry.size;
  carry.size = 0;
  return used;
}

}  // namespace shown_text_detail

std::string shown_text(std::string_view text, LineBreaks breaks) {
  std::string shown;
  shown.reserve(text.size());
  ShownCarry carry;
  show_piece(text, carry, true, breaks,
             [&](std::string_view part) { shown += part; });
  return shown;
}
