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
// the next one; the next block drops those one or two digits too. Which
// bytes are hexadecimal digits is worked out one block ahead, from a load
// of the next block's bytes, so each byte is looked at once; the second
// digit of each place is the first moved on by one byte. The stride stays
// fixed, so the loads of a block wait for nothing computed in the one
// before, and the blocks overlap in the processor.
//
// A block reads its own bytes and the block and one byte after them (see
// above), so the vector loop stops that far before the end of the input;
// the scalar decoder does the rest, and no load reaches past the end. Each
// block stores at most a block of output at or behind its own input
// position, after all its loads, which is what lets whole-range decoding
// run in place.
//
// The row loop (decode_rows) goes on from one pair to the next itself: at
// the raw '&' that ends a value it trims the row, writes its terminator,
// copies the next name (one block, when it holds no '%') and goes on with
// the value, so that a long value costs no call per pair.
//
// Each width's functions are compiled for the instructions they use
// (target regions), so the program itself stays a baseline build; the
// dispatch in url_decode.cc calls them only where the processor has them.
#include "formdata/url_decode_internal.h"

#ifdef MERVALE_X86_DECODERS

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// The functions between these two marks are compiled for the instructions
// named.
#define MERVALE_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define MERVALE_TARGET_BEGIN(isa) \
  MERVALE_PRAGMA(                 \
      clang attribute push(__attribute__((target(isa))), apply_to = function))
#define MERVALE_TARGET_END _Pragma("clang attribute pop")
#else
#define MERVALE_TARGET_BEGIN(isa) \
  _Pragma("GCC push_options") MERVALE_PRAGMA(GCC target(isa))
#define MERVALE_TARGET_END _Pragma("GCC pop_options")
#endif

namespace {

// For each 8-bit mask of the bytes to keep in an 8-byte group: the shuffle
// indices that gather those bytes to the front of the group (0x80, which
// gives a zero byte, for the unused places), and how many there are. The
// shuffle takes its indices within 16-byte lanes, so the indices come in
// two tables: for a lane's first group (0-7) and for its second (8-15).
struct IndexTable {
  unsigned char index[256][8];
  constexpr explicit IndexTable(int first) : index() {
    for (int mask = 0; mask < 256; ++mask) {
      int kept = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if (mask >> bit & 1)
          index[mask][kept++] = static_cast<unsigned char>(first + bit);
      }
      for (int k = kept; k < 8; ++k)
        index[mask][k] = 0x80;
    }
  }
};
constexpr IndexTable kFirstGroup(0);
constexpr IndexTable kSecondGroup(8);

struct CountTable {
  unsigned char count[256];
  constexpr CountTable() : count() {
    for (int mask = 0; mask < 256; ++mask) {
      for (int bit = 0; bit < 8; ++bit)
        count[mask] =
            static_cast<unsigned char>(count[mask] + (mask >> bit & 1));
    }
  }
};
constexpr CountTable kKept;

// The shuffle indices for group `group` (0-3) of a block's `keep` bits.
std::uint64_t group_indices(std::uint32_t keep, int group) {
  const std::size_t mask = (keep >> (8 * group)) & 0xff;
  std::uint64_t indices;
  std::memcpy(&indices,
              group & 1 ? kSecondGroup.index[mask] : kFirstGroup.index[mask],
              8);
  return indices;
}

std::size_t group_count(std::uint32_t keep, int group) {
  return kKept.count[(keep >> (8 * group)) & 0xff];
}

// The bytes a block of `width` bits of `escapes` (one bit per position,
// set where an escape starts) drops, as bits; the two digits of an escape
// in the last two places land in bits width and width + 1.
std::uint64_t dropped_digits(std::uint32_t escapes) {
  // Escapes are at least three places apart, so the two shifts share no
  // bit: their sum is escapes * 2 + escapes * 4.
  return std::uint64_t{escapes} * 6;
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

// How many of the bytes that `keep` keeps lie before the first raw '&' of
// `ampersands` (not zero): a raw '&' is never a digit, so it ends the
// block between tokens.
std::size_t kept_before(std::uint32_t keep, std::uint32_t ampersands) {
  return static_cast<std::size_t>(
      __builtin_popcount(keep & before_first(ampersands)));
}

// The first position in `bits` (not zero).
std::size_t first_bit(std::uint32_t bits) {
  return static_cast<std::size_t>(__builtin_ctz(bits));
}

alignas(32) constexpr char kZeros[32] = {};

}  // namespace

// Each width has its own namespace, compiled for its instructions (the
// region's target), holding the pieces the shared loops of
// url_decode_x86_loops.inc call:
//   kBlock         the block's width in bytes;
//   Vec            a register of that width;
//   load, hex_digits: a block's bytes, and which of them are hexadecimal
//                  digits;
//   Block, State, kReach, start_state, none_yet: see
//                  url_decode_x86_block.inc, which each width includes.
//                  Block::packed holds the decoded bytes gathered for
//                  storing; `keep`, the bits of the input bytes kept;
//                  `ampersand`, nonzero places where it holds a raw '&'
//                  (only when asked for; `keep` then still keeps the bytes
//                  from the first on, which the loops drop by counting);
//                  `decoded`, the block's bytes decoded in place (a NUL
//                  among them is a decoded one: the raw bytes hold none);
//   decode_block   decodes the block at p, taking over `state` from the
//                  block before and leaving it for the next;
//   store_block    stores the kept bytes at o (writing at most a block);
//   any_ampersand, ampersand_bits: the block's raw '&', asked for;
//   no_bytes_yet, least_bytes, any_nul: the least of each place of the
//                  blocks' `decoded`, so that a value's blocks tell whether
//                  any of them gave a NUL;
//   name_stops     the bits of '=', '&' and '%' in the block at p;
//   store_plus_as_space: the block at p stored at o, '+' as a space.

// ---------------------------------------------------------------- SSSE3

MERVALE_TARGET_BEGIN("ssse3")
namespace {
namespace ssse3 {

constexpr std::ptrdiff_t kBlock = 16;
using Vec = __m128i;

// For each byte of `v`: in `kind` 0 where it is not a hexadecimal digit and
// some other value where it is; in `value` its value where it is, and some
// value below 16 elsewhere. Both come from two lookups, on the high and the
// low four bits: '0'-'9' are 0x30-0x39, 'A'-'F' 0x41-0x46 and 'a'-'f'
// 0x61-0x66. A digit gets 0x10 from both tables, a letter 0x09, which is
// also what its value lacks over its low four bits.
inline void hex_digits(Vec v, Vec& kind, Vec& value) {
  const Vec low_bits = _mm_set1_epi8(0x0f);
  const Vec by_high =
      _mm_setr_epi8(0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const Vec by_low = _mm_setr_epi8(0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                   0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0);
  const Vec low = _mm_and_si128(v, low_bits);
  const Vec high = _mm_and_si128(_mm_srli_epi16(v, 4), low_bits);
  kind = _mm_and_si128(_mm_shuffle_epi8(by_high, high),
                       _mm_shuffle_epi8(by_low, low));
  value = _mm_add_epi8(low, _mm_and_si128(kind, _mm_set1_epi8(9)));
}

inline Vec load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const Vec*>(p));
}

inline Vec plus_as_space(Vec v) {
  return _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')),
                                        _mm_set1_epi8('+' ^ ' ')));
}

#include "formdata/url_decode_x86_block.inc"

template <bool kAmpersands>
inline Block decode_block(const char* p, State& state) {
  const Vec v0 = load(p);
  const Vec is_percent = _mm_cmpeq_epi8(v0, _mm_set1_epi8('%'));
  Block block;
  if (kAmpersands) block.ampersand = _mm_cmpeq_epi8(v0, _mm_set1_epi8('&'));
  // The digits from p + 1 (the first of each escape) come from the block
  // before; those from p + 2 (the second) are the same, moved on by one
  // byte, with the next block's first.
  const Vec kind1 = state.kind;
  const Vec value1 = state.value;
  hex_digits(load(p + kBlock + 1), state.kind, state.value);
  const Vec kind2 = _mm_alignr_epi8(state.kind, kind1, 1);
  const Vec value2 = _mm_alignr_epi8(state.value, value1, 1);
  // Both digits there: neither kind is 0.
  const Vec is_escape = _mm_andnot_si128(
      _mm_cmpeq_epi8(_mm_min_epu8(kind1, kind2), _mm_setzero_si128()),
      is_percent);
  const std::uint32_t escapes =
      static_cast<std::uint32_t>(_mm_movemask_epi8(is_escape));
  const Vec byte = _mm_or_si128(_mm_slli_epi16(value1, 4), value2);
  block.decoded = _mm_or_si128(_mm_and_si128(is_escape, byte),
                               _mm_andnot_si128(is_escape, plus_as_space(v0)));
  const std::uint64_t dropped = dropped_digits(escapes) | state.carried;
  block.keep = ~static_cast<std::uint32_t>(dropped) & 0xffff;
  state.carried = static_cast<std::uint32_t>(dropped >> kBlock);
  const Vec indices =
      _mm_set_epi64x(static_cast<long long>(group_indices(block.keep, 1)),
                     static_cast<long long>(group_indices(block.keep, 0)));
  block.packed = _mm_shuffle_epi8(block.decoded, indices);
  return block;
}

inline char* store_block(const Block& block, char* o) {
  _mm_storel_epi64(reinterpret_cast<Vec*>(o), block.packed);
  o += group_count(block.keep, 0);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(block.packed));
  return o + group_count(block.keep, 1);
}

inline bool any_ampersand(const Block& block) {
  return _mm_movemask_epi8(block.ampersand) != 0;
}
inline std::uint32_t ampersand_bits(const Block& block) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(block.ampersand));
}

#include "formdata/url_decode_x86_loops.inc"

}  // namespace ssse3
}  // namespace
MERVALE_TARGET_END

// ----------------------------------------------------------------- AVX2

MERVALE_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")
namespace {
namespace avx2 {

constexpr std::ptrdiff_t kBlock = 32;
using Vec = __m256i;

// ssse3::hex_digits on 32 bytes; the lookups work within each 16-byte half.
inline void hex_digits(Vec v, Vec& kind, Vec& value) {
  const Vec low_bits = _mm256_set1_epi8(0x0f);
  const Vec by_high = _mm256_setr_epi8(
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const Vec by_low = _mm256_setr_epi8(0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                      0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0,  //
                                      0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                      0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0);
  const Vec low = _mm256_and_si256(v, low_bits);
  const Vec high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_bits);
  kind = _mm256_and_si256(_mm256_shuffle_epi8(by_high, high),
                          _mm256_shuffle_epi8(by_low, low));
  value = _mm256_add_epi8(low, _mm256_and_si256(kind, _mm256_set1_epi8(9)));
}

inline Vec load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}

inline Vec plus_as_space(Vec v) {
  return _mm256_xor_si256(
      v, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')),
                          _mm256_set1_epi8('+' ^ ' ')));
}

#include "formdata/url_decode_x86_block.inc"

// The 32 bytes from the second of `v` on, and then the first of `next`.
inline Vec next_byte(Vec v, Vec next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 1);
}

template <bool kAmpersands>
inline Block decode_block(const char* p, State& state) {
  const Vec v0 = load(p);
  const Vec is_percent = _mm256_cmpeq_epi8(v0, _mm256_set1_epi8('%'));
  Block block;
  if (kAmpersands)
    block.ampersand = _mm256_cmpeq_epi8(v0, _mm256_set1_epi8('&'));
  // As in ssse3::decode_block.
  const Vec kind1 = state.kind;
  const Vec value1 = state.value;
  hex_digits(load(p + kBlock + 1), state.kind, state.value);
  const Vec kind2 = next_byte(kind1, state.kind);
  const Vec value2 = next_byte(value1, state.value);
  // Both digits there: neither kind is 0.
  const Vec is_escape = _mm256_andnot_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(kind1, kind2), _mm256_setzero_si256()),
      is_percent);
  const std::uint32_t escapes =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(is_escape));
  const Vec byte = _mm256_or_si256(_mm256_slli_epi16(value1, 4), value2);
  block.decoded = _mm256_blendv_epi8(plus_as_space(v0), byte, is_escape);
  const std::uint64_t dropped = dropped_digits(escapes) | state.carried;
  block.keep = ~static_cast<std::uint32_t>(dropped);
  state.carried = static_cast<std::uint32_t>(dropped >> kBlock);
  const Vec indices =
      _mm256_set_epi64x(static_cast<long long>(group_indices(block.keep, 3)),
                        static_cast<long long>(group_indices(block.keep, 2)),
                        static_cast<long long>(group_indices(block.keep, 1)),
                        static_cast<long long>(group_indices(block.keep, 0)));
  block.packed = _mm256_shuffle_epi8(block.decoded, indices);
  return block;
}

inline char* store_block(const Block& block, char* o) {
  const __m128i low = _mm256_castsi256_si128(block.packed);
  const __m128i high = _mm256_extracti128_si256(block.packed, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), low);
  o += group_count(block.keep, 0);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(low));
  o += group_count(block.keep, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o), high);
  o += group_count(block.keep, 2);
  _mm_storeh_pi(reinterpret_cast<__m64*>(o), _mm_castsi128_ps(high));
  return o + group_count(block.keep, 3);
}

inline bool any_ampersand(const Block& block) {
  return !_mm256_testz_si256(block.ampersand, block.ampersand);
}
inline std::uint32_t ampersand_bits(const Block& block) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(block.ampersand));
}

#include "formdata/url_decode_x86_loops.inc"

PairDecode decode_pair_short_first(const char* in, const char* end, char* out,
                                   std::size_t room) {
  // A short pair ends within the first 16 bytes; the narrower block gets
  // there sooner.
  if (end - in >= 18 && room >= 16) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8('&'))) != 0) {
      return ssse3::decode_pair(in, end, out, room);
    }
  }
  return decode_pair(in, end, out, room);
}

}  // namespace avx2
}  // namespace
MERVALE_TARGET_END

const UrlDecoder kSsse3UrlDecoder = {DecoderPath::kSsse3, ssse3::decode,
                                     ssse3::decode_pair};
const UrlDecoder kAvx2UrlDecoder = {DecoderPath::kAvx2, avx2::decode,
                                    avx2::decode_pair_short_first};

#endif  // MERVALE_X86_DECODERS
