// The vector decoders: a fixed stride of 16 (SSSE3) or 32 (AVX2) input
// bytes. In each block every byte is classified at once: a '%' with two
// hexadecimal digits behind it is an escape, and is replaced by its byte;
// the two digits after an escape are dropped; '+' becomes a space. The kept
// bytes are then gathered to the front of each 8-byte group by a byte
// shuffle whose indices come from a constant table, and the groups are
// stored one after the other.
//
// Escapes never overlap: the digits of one escape are not '%', so the
// bytes of a block and the two after it decide alone which of its '%' are
// escapes. Only an escape in the last two places of a block reaches into
// the next one; the next block drops those one or two digits too. The
// stride stays fixed, so the loads of a block wait for nothing computed
// in the one before, and the blocks overlap in the processor.
//
// A block needs its own bytes and the two after them (for the digits of an
// escape at its end), so the vector loop stops two bytes plus a block
// before the end of the input; the scalar decoder does the rest, and no
// load reaches past the end. Each block stores at most a block of output
// at or behind its own input position, after all its loads, which is what
// lets whole-range decoding run in place.
//
// These functions are compiled for the instructions they use through
// target attributes, so the program itself stays a baseline build; the
// dispatch in url_decode.cc calls them only where the processor has them.
#include "formdata/url_decode_internal.h"

#ifdef MERVALE_X86_DECODERS

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// For each 8-bit mask of the bytes to keep in an 8-byte group: the shuffle
// indices that gather those bytes to the front of the group (0x80, which
// gives a zero byte, for the unused places), and how many there are.
struct CompactTable {
  unsigned char index[256][8];
  unsigned char count[256];
  constexpr CompactTable() : index(), count() {
    for (int mask = 0; mask < 256; ++mask) {
      int kept = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (mask >> bit & 1)
          index[mask][kept++] = static_cast<unsigned char>(bit);
      }
      count[mask] = static_cast<unsigned char>(kept);
      for (int k = kept; k < 8; ++k)
        index[mask][k] = 0x80;
    }
  }
};
constexpr CompactTable kCompact;

std::uint64_t group_indices(std::uint32_t keep, int group) {
  std::uint64_t indices;
  std::memcpy(&indices, kCompact.index[(keep >> (8 * group)) & 0xff], 8);
  return indices;
}

std::size_t group_count(std::uint32_t keep, int group) {
  return kCompact.count[(keep >> (8 * group)) & 0xff];
}

// The bytes a block of `width` bits of `escapes` (one bit per position,
// set where an escape starts) drops, as bits; the two digits of an escape
// in the last two places land in bits width and width + 1.
std::uint64_t dropped_digits(std::uint32_t escapes) {
  return std::uint64_t{escapes} << 1 | std::uint64_t{escapes} << 2;
}

// How many digits of an escape lie past a block, from the bits past it of
// dropped_digits: 0, 1 (0b01) or 2 (0b11).
std::size_t digits_past(std::uint32_t past) {
  return (past & 1) + (past >> 1 & 1);
}

// The bits below the lowest one of `bits`; all of them when it is 0.
std::uint32_t before_first(std::uint32_t bits) {
  return (bits & (~bits + 1)) - 1;
}

// The first position in `bits` (not zero).
std::size_t first_bit(std::uint32_t bits) {
  return static_cast<std::size_t>(__builtin_ctz(bits));
}

// ---------------------------------------------------------------- SSSE3

#define MERVALE_SSSE3 __attribute__((target("ssse3")))

// For each byte of `v`: in `kind` 0 where it is not a hexadecimal digit and
// some other value where it is; in `value` its value where it is, and some
// value below 16 elsewhere. Both come from two lookups, on the high and the
// low four bits: '0'-'9' are 0x30-0x39, 'A'-'F' 0x41-0x46 and 'a'-'f'
// 0x61-0x66. A digit gets 0x10 from both tables, a letter 0x09, which is
// also what its value lacks over its low four bits.
MERVALE_SSSE3 inline void hex_digits_16(__m128i v, __m128i& kind,
                                        __m128i& value) {
  const __m128i low_bits = _mm_set1_epi8(0x0f);
  const __m128i by_high =
      _mm_setr_epi8(0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i by_low = _mm_setr_epi8(0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                       0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0);
  const __m128i low = _mm_and_si128(v, low_bits);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), low_bits);
  kind = _mm_and_si128(_mm_shuffle_epi8(by_high, high),
                       _mm_shuffle_epi8(by_low, low));
  value = _mm_add_epi8(low, _mm_and_si128(kind, _mm_set1_epi8(9)));
}

template <bool kStopAtAmpersand>
MERVALE_SSSE3 PairDecode run_16(const char* in, const char* end, char* out,
                                std::size_t room) {
  constexpr std::ptrdiff_t kBlock = 16;
  const char* p = in;
  char* o = out;
  char* const out_end = out + room;
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i ampersand = _mm_set1_epi8('&');
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i plus_to_space = _mm_set1_epi8('+' ^ ' ');
  const __m128i second_group = _mm_set_epi64x(0x0808080808080808, 0);
  // The places at the start of this block that hold digits of an escape
  // that started in the one before.
  std::uint32_t carried = 0;
  while (true) {
    // As many blocks as the input and the room as it stands both hold:
    // each block reads and writes at most a block, so these need no test
    // of their own. The same blocks as with a test before each one.
    const std::ptrdiff_t blocks =
        std::min((end - p - 2) / kBlock, (out_end - o) / kBlock);
    if (blocks <= 0) break;
    for (const char* const stop = p + blocks * kBlock; p < stop; p += kBlock) {
      const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i is_percent = _mm_cmpeq_epi8(v0, percent);
      const std::uint32_t ampersands =
          kStopAtAmpersand ? static_cast<std::uint32_t>(_mm_movemask_epi8(
                                 _mm_cmpeq_epi8(v0, ampersand)))
                           : 0;
      const __m128i spaced = _mm_xor_si128(
          v0, _mm_and_si128(_mm_cmpeq_epi8(v0, plus), plus_to_space));
      __m128i kind1, value1, kind2, value2;
      hex_digits_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)),
                    kind1, value1);
      hex_digits_16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)),
                    kind2, value2);
      // Both digits there: neither kind is 0.
      const __m128i is_escape = _mm_andnot_si128(
          _mm_cmpeq_epi8(_mm_min_epu8(kind1, kind2), _mm_setzero_si128()),
          is_percent);
      const std::uint32_t escapes =
          static_cast<std::uint32_t>(_mm_movemask_epi8(is_escape));
      const __m128i byte = _mm_or_si128(_mm_slli_epi16(value1, 4), value2);
      const __m128i decoded = _mm_or_si128(_mm_and_si128(is_escape, byte),
                                           _mm_andnot_si128(is_escape, spaced));
      const std::uint64_t dropped = dropped_digits(escapes) | carried;
      std::uint32_t keep = ~static_cast<std::uint32_t>(dropped) & 0xffff;
      carried = static_cast<std::uint32_t>(dropped >> kBlock);
      // A raw '&' is never a digit, so it ends the block between tokens.
      keep &= before_first(ampersands);
      const __m128i indices = _mm_add_epi8(
          second_group,
          _mm_set_epi64x(static_cast<long long>(group_indices(keep, 1)),
                         static_cast<long long>(group_indices(keep, 0))));
      const __m128i packed = _mm_shuffle_epi8(decoded, indices);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
      o += group_count(keep, 0);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(packed));
      o += group_count(keep, 1);
      if (kStopAtAmpersand && ampersands != 0) {
        return {p + first_bit(ampersands), static_cast<std::size_t>(o - out)};
      }
    }
  }
  p += digits_past(carried);
  const std::size_t done = static_cast<std::size_t>(o - out);
  if (!kStopAtAmpersand) {
    return {end,
            done + scalar_url_decode(p, static_cast<std::size_t>(end - p), o)};
  }
  const PairDecode tail = scalar_url_decode_pair(p, end, o, room - done);
  return {tail.stop, done + tail.length};
}

MERVALE_SSSE3 std::size_t decode_16(const char* in, std::size_t size,
                                    char* out) {
  return run_16<false>(in, in + size, out, size).length;
}

MERVALE_SSSE3 PairDecode decode_pair_16(const char* in, const char* end,
                                        char* out, std::size_t room) {
  return run_16<true>(in, end, out, room);
}

// ----------------------------------------------------------------- AVX2

#define MERVALE_AVX2 __attribute__((target("avx2")))

// hex_digits_16 on 32 bytes; the lookups work within each 16-byte half.
MERVALE_AVX2 inline void hex_digits_32(__m256i v, __m256i& kind,
                                       __m256i& value) {
  const __m256i low_bits = _mm256_set1_epi8(0x0f);
  const __m256i by_high = _mm256_setr_epi8(
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i by_low =
      _mm256_setr_epi8(0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x10, 0x10,
                       0x10, 0, 0, 0, 0, 0, 0,  //
                       0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19, 0x10, 0x10,
                       0x10, 0, 0, 0, 0, 0, 0);
  const __m256i low = _mm256_and_si256(v, low_bits);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_bits);
  kind = _mm256_and_si256(_mm256_shuffle_epi8(by_high, high),
                          _mm256_shuffle_epi8(by_low, low));
  value = _mm256_add_epi8(low, _mm256_and_si256(kind, _mm256_set1_epi8(9)));
}

template <bool kStopAtAmpersand>
MERVALE_AVX2 PairDecode run_32(const char* in, const char* end, char* out,
                               std::size_t room) {
  constexpr std::ptrdiff_t kBlock = 32;
  const char* p = in;
  char* o = out;
  char* const out_end = out + room;
  const __m256i percent = _mm256_set1_epi8('%');
  const __m256i ampersand = _mm256_set1_epi8('&');
  const __m256i plus = _mm256_set1_epi8('+');
  const __m256i plus_to_space = _mm256_set1_epi8('+' ^ ' ');
  // The shuffle works within each 16-byte half, so the second group of
  // each half takes its indices from 8 on.
  const __m256i second_groups =
      _mm256_set_epi64x(0x0808080808080808, 0, 0x0808080808080808, 0);
  // The places at the start of this block that hold digits of an escape
  // that started in the one before.
  std::uint32_t carried = 0;
  while (true) {
    // As many blocks as the input and the room as it stands both hold:
    // each block reads and writes at most a block, so these need no test
    // of their own. The same blocks as with a test before each one.
    const std::ptrdiff_t blocks =
        std::min((end - p - 2) / kBlock, (out_end - o) / kBlock);
    if (blocks <= 0) break;
    for (const char* const stop = p + blocks * kBlock; p < stop; p += kBlock) {
      const __m256i v0 =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i is_percent = _mm256_cmpeq_epi8(v0, percent);
      const std::uint32_t ampersands =
          kStopAtAmpersand ? static_cast<std::uint32_t>(_mm256_movemask_epi8(
                                 _mm256_cmpeq_epi8(v0, ampersand)))
                           : 0;
      const __m256i spaced = _mm256_xor_si256(
          v0, _mm256_and_si256(_mm256_cmpeq_epi8(v0, plus), plus_to_space));
      __m256i kind1, value1, kind2, value2;
      hex_digits_32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)),
                    kind1, value1);
      hex_digits_32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2)),
                    kind2, value2);
      // Both digits there: neither kind is 0.
      const __m256i is_escape =
          _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(kind1, kind2),
                                                _mm256_setzero_si256()),
                              is_percent);
      const std::uint32_t escapes =
          static_cast<std::uint32_t>(_mm256_movemask_epi8(is_escape));
      const __m256i byte =
          _mm256_or_si256(_mm256_slli_epi16(value1, 4), value2);
      const __m256i decoded = _mm256_blendv_epi8(spaced, byte, is_escape);
      const std::uint64_t dropped = dropped_digits(escapes) | carried;
      std::uint32_t keep = ~static_cast<std::uint32_t>(dropped);
      carried = static_cast<std::uint32_t>(dropped >> kBlock);
      // A raw '&' is never a digit, so it ends the block between tokens.
      keep &= before_first(ampersands);
      const __m256i indices = _mm256_add_epi8(
          second_groups,
          _mm256_set_epi64x(static_cast<long long>(group_indices(keep, 3)),
                            static_cast<long long>(group_indices(keep, 2)),
                            static_cast<long long>(group_indices(keep, 1)),
                            static_cast<long long>(group_indices(keep, 0))));
      const __m256i packed = _mm256_shuffle_epi8(decoded, indices);
      const __m128i low = _mm256_castsi256_si128(packed);
      const __m128i high = _mm256_extracti128_si256(packed, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
      o += group_count(keep, 0);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(low));
      o += group_count(keep, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
      o += group_count(keep, 2);
      _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(high));
      o += group_count(keep, 3);
      if (kStopAtAmpersand && ampersands != 0) {
        return {p + first_bit(ampersands), static_cast<std::size_t>(o - out)};
      }
    }
  }
  p += digits_past(carried);
  const std::size_t done = static_cast<std::size_t>(o - out);
  if (!kStopAtAmpersand) {
    return {end,
            done + scalar_url_decode(p, static_cast<std::size_t>(end - p), o)};
  }
  const PairDecode tail = scalar_url_decode_pair(p, end, o, room - done);
  return {tail.stop, done + tail.length};
}

MERVALE_AVX2 std::size_t decode_32(const char* in, std::size_t size,
                                   char* out) {
  return run_32<false>(in, in + size, out, size).length;
}

MERVALE_AVX2 PairDecode decode_pair_32(const char* in, const char* end,
                                       char* out, std::size_t room) {
  // A short pair ends within the first 16 bytes; the narrower block gets
  // there sooner.
  if (end - in >= 18 && room >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8('&'))) != 0) {
      return run_16<true>(in, end, out, room);
    }
  }
  return run_32<true>(in, end, out, room);
}

}  // namespace

const UrlDecoder kSsse3UrlDecoder = {DecoderPath::kSsse3, decode_16,
                                     decode_pair_16};
const UrlDecoder kAvx2UrlDecoder = {DecoderPath::kAvx2, decode_32,
                                    decode_pair_32};

#endif  // MERVALE_X86_DECODERS
