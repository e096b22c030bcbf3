// What each width of the vector decoders is written with: the width-neutral
// steps (url_decode_block_steps.inc) and loops (url_decode_block_loops.inc)
// call only the names below, so that another instruction set is one new
// file (url_decode_ssse3.cc and url_decode_avx2.cc are the two there are).
// Only for those files.
//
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
// Each width's functions are compiled for the instructions they use
// (MERVALE_TARGET_BEGIN/END regions), so the program itself stays a
// baseline build; the dispatch in url_decode.cc calls them only where the
// processor has them.
//
// A width has its own namespace, inside such a region, holding:
//   kBlock         the block's width in bytes;
//   Vec            a register of that width;
//   load, hex_digits: a block's bytes, and which of them are hexadecimal
//                  digits (with their values);
//   plus_as_space  a block with every '+' as a space;
//   Block, State, kReach, start_state, none_yet: then come from
//                  url_decode_block_steps.inc, which each width includes.
//                  Block::packed holds the decoded bytes gathered for
//                  storing; `keep`, the bits of the input bytes kept;
//                  `ampersand`, nonzero places where it holds a raw '&'
//                  (only when asked for; `keep` then still keeps the bytes
//                  from the first on, which the loops drop by counting);
//                  `decoded`, the block's bytes decoded in place;
//   decode_block   decodes the block at p, taking over `state` from the
//                  block before and leaving it for the next;
//   store_block    stores the kept bytes at o (writing at most a block);
//   any_ampersand, ampersand_bits: the block's raw '&', asked for;
//   splat, least_bytes, most_bytes, any_equal: a block of one byte, the
//                  least and greatest of two blocks place by place, and
//                  whether two blocks agree in any place (from which the
//                  loops tell the DecodedKinds of a pair's blocks);
// and then includes url_decode_block_loops.inc, which gives it `decode`
// and `decode_pair` (url_decode.h) for its UrlDecoder. The pieces below are
// the same for every width.
#ifndef MERVALE_FORMDATA_URL_DECODE_VECTOR_H_
#define MERVALE_FORMDATA_URL_DECODE_VECTOR_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formdata/url_decode_internal.h"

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

namespace vector_decode {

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
inline constexpr IndexTable kFirstGroup(0);
inline constexpr IndexTable kSecondGroup(8);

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
inline constexpr CountTable kKept;

// The shuffle indices for group `group` (0-3) of a block's `keep` bits.
inline std::uint64_t group_indices(std::uint32_t keep, int group) {
  const std::size_t mask = (keep >> (8 * group)) & 0xff;
  std::uint64_t indices;
  std::memcpy(&indices,
              group & 1 ? kSecondGroup.index[mask] : kFirstGroup.index[mask],
              8);
  return indices;
}

inline std::size_t group_count(std::uint32_t keep, int group) {
  return kKept.count[(keep >> (8 * group)) & 0xff];
}

// The bytes that a block whose escapes start at the bits of `escapes` (one
// bit per place) drops, as bits; the two digits of an escape in the last
// two places of a block of kBlock bytes land in bits kBlock and kBlock + 1.
inline std::uint64_t dropped_digits(std::uint32_t escapes) {
  // Escapes are at least three places apart, so the two shifts share no
  // bit: their sum is escapes * 2 + escapes * 4.
  return std::uint64_t{escapes} * 6;
}

// How many digits of an escape lie past a block, from the bits past it of
// dropped_digits: 0, 1 (0b01) or 2 (0b11).
inline std::size_t digits_past(std::uint32_t past) {
  return (past & 1) + (past >> 1 & 1);
}

// The bits below the lowest one of `bits`; all of them when it is 0.
inline std::uint32_t before_first(std::uint32_t bits) {
  return (bits & (~bits + 1)) - 1;
}

// How many of the bytes that `keep` keeps lie before the first raw '&' of
// `ampersands` (not zero): a raw '&' is never a digit, so it ends the
// block between tokens.
inline std::size_t kept_before(std::uint32_t keep, std::uint32_t ampersands) {
  return static_cast<std::size_t>(
      __builtin_popcount(keep & before_first(ampersands)));
}

// The first position in `bits` (not zero).
inline std::size_t first_bit(std::uint32_t bits) {
  return static_cast<std::size_t>(__builtin_ctz(bits));
}

alignas(32) inline constexpr char kZeros[32] = {};

}  // namespace vector_decode

#endif  // MERVALE_FORMDATA_URL_DECODE_VECTOR_H_
