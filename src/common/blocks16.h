// Sixteen bytes at a time, for the scans of the form data that look at
// every byte: with SSE2, which every x86-64 processor has, so that no
// choice at run time is needed. Where the compiler offers no such unit,
// MERVALE_BLOCKS16 stays undefined and the callers go byte by byte.
#ifndef MERVALE_COMMON_BLOCKS16_H_
#define MERVALE_COMMON_BLOCKS16_H_

#if defined(__SSE2__)
#define MERVALE_BLOCKS16 1

#include <emmintrin.h>

// The 16 bytes at `p`, which must all be readable.
inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set where byte i of `block` is `c`.
inline unsigned bytes_equal16(__m128i block, char c) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

// 0xFF in each byte of `block` that is `c`, 0 in the others; the
// bytes_*16 tests as vectors, to be or-ed before their one movemask.
inline __m128i equal_bytes16(__m128i block, char c) {
  return _mm_cmpeq_epi8(block, _mm_set1_epi8(c));
}
// ... that is below `c` (not 0), unsigned.
inline __m128i below_bytes16(__m128i block, unsigned char c) {
  return _mm_cmpeq_epi8(
      _mm_min_epu8(block, _mm_set1_epi8(static_cast<char>(c - 1))), block);
}
// Bit i set where byte i of `vector` is 0xFF (or has its high bit).
inline unsigned mask16(__m128i vector) {
  return static_cast<unsigned>(_mm_movemask_epi8(vector));
}

// Bit i set where byte i of `block` is 0x80 or above: not ASCII.
inline unsigned bytes_high16(__m128i block) {
  return static_cast<unsigned>(_mm_movemask_epi8(block));
}

// Stores `block` at `out` (16 bytes), every '+' turned into a space.
inline void store16_plus_as_space(__m128i block, char* out) {
  const __m128i plus = _mm_cmpeq_epi8(block, _mm_set1_epi8('+'));
  block = _mm_xor_si128(block, _mm_and_si128(plus, _mm_set1_epi8('+' ^ ' ')));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
}

// The index of the lowest set bit of `mask`, which is not zero.
inline unsigned lowest_bit(unsigned mask) {
  return static_cast<unsigned>(__builtin_ctz(mask));
}

// The index of the lowest set bit of `mask`, which is not zero.
inline unsigned lowest_bit64(unsigned long long mask) {
  return static_cast<unsigned>(__builtin_ctzll(mask));
}

#endif

#endif  // MERVALE_COMMON_BLOCKS16_H_
