// The vector decoder of 32 bytes a block, for AVX2 with BMI1, BMI2 and
// POPCNT (url_decode_vector.h).
#include "formdata/url_decode_internal.h"

#ifdef MERVALE_X86_DECODERS

#include <immintrin.h>

#include "formdata/url_decode_vector.h"

using namespace vector_decode;

// The functions from here to MERVALE_TARGET_END use the four instruction sets named, the same four
// that url_decoder_for asks the processor for before it hands out this decoder.
MERVALE_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")
namespace {
namespace avx2 {

constexpr std::ptrdiff_t kBlock = 32;
using Vec = __m256i;

// ssse3::hex_digits on 32 bytes; the lookups work within each 16-byte half.
inline void hex_digits(Vec v, Vec& kind, Vec& value) {
  const Vec low_bits = _mm256_set1_epi8(0x0f);
  // 'B' (0x42) gets 0x09 here and 0x19 from by_low, so kind is 0x09 and value 2 + 9 = 11; 'G'
  // (0x47) gets 0x09 and 0x10, which share no bit, so kind is 0.
  const Vec by_high = _mm256_setr_epi8(
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0x10, 0x09, 0, 0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const Vec by_low = _mm256_setr_epi8(0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                      0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0,  //
                                      0x10, 0x19, 0x19, 0x19, 0x19, 0x19, 0x19,
                                      0x10, 0x10, 0x10, 0, 0, 0, 0, 0, 0);
  const Vec low = _mm256_and_si256(v, low_bits);
  // The shift works on 16-bit units and drags bits in from the neighbouring byte; the mask removes
  // them.
  const Vec high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_bits);
  kind = _mm256_and_si256(_mm256_shuffle_epi8(by_high, high),
                          _mm256_shuffle_epi8(by_low, low));
  value = _mm256_add_epi8(low, _mm256_and_si256(kind, _mm256_set1_epi8(9)));
}

inline Vec load(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const Vec*>(p));
}

inline Vec plus_as_space(Vec v) {
  // '+' ^ ' ' is 0x0b, which turns 0x2b into 0x20; other bytes are XORed with 0.
  return _mm256_xor_si256(
      v, _mm256_and_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')),
                          _mm256_set1_epi8('+' ^ ' ')));
}

#include "formdata/url_decode_block_steps.inc"

// The 32 bytes from the second of `v` on, and then the first of `next`.
inline Vec next_byte(Vec v, Vec next) {
  // The byte shift can't cross the 16-byte halves, so the permute first sets the upper half of `v`
  // beside the lower half of `next`.
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 1);
}

// On entry `state` must describe the bytes from p + 1 on, so blocks are decoded in order. Only
// with kAmpersands is block.ampersand filled for any_ampersand and ampersand_bits to read.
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
  // This reads up to p[64], so 65 bytes must be readable from `p`.
  hex_digits(load(p + kBlock + 1), state.kind, state.value);
  const Vec kind2 = next_byte(kind1, state.kind);
  const Vec value2 = next_byte(value1, state.value);
  // Both digits there: neither kind is 0.
  const Vec is_escape = _mm256_andnot_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(kind1, kind2), _mm256_setzero_si256()),
      is_percent);
  const std::uint32_t escapes =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(is_escape));
  // Values stay below 16, so the 16-bit shift spills nothing into the next byte.
  const Vec byte = _mm256_or_si256(_mm256_slli_epi16(value1, 4), value2);
  // Only raw bytes go through plus_as_space, so "%2B" stays '+'.
  block.decoded = _mm256_blendv_epi8(plus_as_space(v0), byte, is_escape);
  const std::uint64_t dropped = dropped_digits(escapes) | state.carried;
  block.keep = ~static_cast<std::uint32_t>(dropped);
  // An escape at byte 31 has both digits in the next block; their bits, 32 and 33, become bits 0
  // and 1 there.
  state.carried = static_cast<std::uint32_t>(dropped >> kBlock);
  const Vec indices =
      _mm256_set_epi64x(static_cast<long long>(group_indices(block.keep, 3)),
                        static_cast<long long>(group_indices(block.keep, 2)),
                        static_cast<long long>(group_indices(block.keep, 1)),
                        static_cast<long long>(group_indices(block.keep, 0)));
  block.packed = _mm256_shuffle_epi8(block.decoded, indices);
  return block;
}

// Each store writes eight bytes but `o` moves on only by those kept, so the next store covers the
// surplus: with six kept, it starts at byte 6. The order matters, and up to 32 bytes from `o` may
// be written however few are kept.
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

inline Vec splat(char c) {
  return _mm256_set1_epi8(c);
}
inline Vec least_bytes(Vec a, Vec b) {
  return _mm256_min_epu8(a, b);
}
inline Vec most_bytes(Vec a, Vec b) {
  return _mm256_max_epu8(a, b);
}
inline bool any_equal(Vec a, Vec b) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) != 0;
}

#include "formdata/url_decode_block_loops.inc"

PairDecode decode_pair_short_first(const char* in, const char* end, char* out,
                                   std::size_t room) {
  // A short pair ends within the first 16 bytes; the narrower block gets
  // there sooner.
  if (end - in >= 18 && room >= 16) {
    // The size test above keeps this 16-byte load before `end`.
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(head, _mm_set1_epi8('&'))) != 0) {
      return kSsse3UrlDecoder.decode_pair(in, end, out, room);
    }
  }
  return decode_pair(in, end, out, room);
}

}  // namespace avx2
}  // namespace
MERVALE_TARGET_END

const UrlDecoder kAvx2UrlDecoder = {DecoderPath::kAvx2, avx2::decode,
                                    avx2::decode_pair_short_first};

#endif  // MERVALE_X86_DECODERS
