// The vector decoder of 16 bytes a block, for SSSE3 (url_decode_vector.h).
#include "formdata/url_decode_internal.h"

#ifdef MERVALE_X86_DECODERS

#include <immintrin.h>

#include "formdata/url_decode_vector.h"

using namespace vector_decode;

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

#include "formdata/url_decode_block_steps.inc"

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

inline Vec splat(char c) {
  return _mm_set1_epi8(c);
}
inline Vec least_bytes(Vec a, Vec b) {
  return _mm_min_epu8(a, b);
}
inline Vec most_bytes(Vec a, Vec b) {
  return _mm_max_epu8(a, b);
}
inline bool any_equal(Vec a, Vec b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) != 0;
}

#include "formdata/url_decode_block_loops.inc"

}  // namespace ssse3
}  // namespace
MERVALE_TARGET_END

const UrlDecoder kSsse3UrlDecoder = {DecoderPath::kSsse3, ssse3::decode,
                                     ssse3::decode_pair};

#endif  // MERVALE_X86_DECODERS
