// Finding the names of fields in a template's text: an Aho-Corasick
// automaton over the names, and the choice of the occurrences that are
// replaced, longest names first.
#ifndef MERVALE_OUTPUT_NAME_MATCHER_H_
#define MERVALE_OUTPUT_NAME_MATCHER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

struct NameOccurrence {
  std::size_t start;   // where in the text it starts
  std::uint32_t name;  // which of the names it is
};

// The occurrences of `names` (none of them empty) in `text` that a
// substitution replaces, in text order:
// - Names take their occurrences in order of length, longest first; of
//   names of equal length the one earlier in `names` first. A name listed
//   twice takes them at its first place.
// - Each name takes every occurrence, left to right and not overlapping,
//   that covers only bytes that are free: marked in `free_bytes` (one flag
//   a byte of `text`) and not covered by an occurrence taken before.
// The cost grows with the sizes of the text and the names, not with their
// product.
std::vector<NameOccurrence> find_name_occurrences(
    std::string_view text, const std::vector<std::string_view>& names,
    const std::vector<bool>& free_bytes);

// A filter of the beginnings (up to eight bytes) of a text's substrings,
// so that many names that the text cannot hold cost a lookup or two each:
// a name gets through when its first eight bytes, and its last eight, may
// be substrings of the text. It may let a name through that does not
// occur (about one in 50 of those, see name_beginnings_of), never the
// other way round.
struct NameBeginnings {
  // A power of two of words.
  std::vector<std::uint64_t> bits;
};
NameBeginnings name_beginnings_of(std::string_view text);

// The filter as its lookups read it: a copy of its place and size that a
// loop over many names keeps at hand.
struct NameFilter {
  const std::uint64_t* bits;
  std::size_t last_word;  // the words' number less one
};
inline NameFilter name_filter(const NameBeginnings& b) {
  return {b.bits.data(), b.bits.size() - 1};
}

// The filter's steps, inline: a large form asks it once a pair.
namespace name_filter_detail {

constexpr std::size_t kBeginning = 8;

// The filter's largest size: 2^17 words, 1 MiB. A lookup in a larger table
// waits for the memory more often than the fewer names it turns away save.
constexpr int kMostFilterWords = 17;

// A substring of up to kBeginning bytes as one number: its bytes read as
// a big-endian number, the last in the lowest bits. Substrings of
// different lengths give different numbers, since neither a name nor the
// template holds a NUL (and where two met, a name would only get through).
inline std::uint64_t substring_key(const char* p, std::size_t length) {
  std::uint64_t key = 0;
  for (std::size_t k = 0; k < length; ++k)
    key = key << 8 | static_cast<unsigned char>(p[k]);
  return key;
}

// The same from a place whose eight bytes may all be read: one load, the
// bytes past `length` shifted out.
inline std::uint64_t substring_key_at(const char* p, std::size_t length) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);  // the bytes in memory order
  const unsigned unused = (0u - 8 * static_cast<unsigned>(length)) & 63;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return bytes >> unused;
#else
  return __builtin_bswap64(bytes << unused);
#endif
}

// The word of the filter that stands for a substring, and the two bits in
// it: one word, so that a lookup reads one place. One product: its top bits
// pick the word (as many as the filter's largest size takes, cut to its
// own), bits below them the two bits.
struct FilterBits {
  std::size_t word;
  std::uint64_t bits;
};
inline FilterBits filter_bits(NameFilter f, std::uint64_t key) {
  const std::uint64_t hash = key * 0x9E3779B97F4A7C15u;
  return {
      static_cast<std::size_t>(hash >> (64 - kMostFilterWords)) & f.last_word,
      (std::uint64_t{1} << ((hash >> 35) & 63)) |
          (std::uint64_t{1} << ((hash >> 41) & 63))};
}

// The same bits as filter_bits, each tested where it stands.
inline bool has_key(NameFilter f, std::uint64_t key) {
  const std::uint64_t hash = key * 0x9E3779B97F4A7C15u;
  const std::uint64_t word =
      f.bits[static_cast<std::size_t>(hash >> (64 - kMostFilterWords)) &
             f.last_word];
  return (word >> ((hash >> 35) & 63) & word >> ((hash >> 41) & 63) & 1) != 0;
}

}  // namespace name_filter_detail

inline bool may_occur(NameFilter b, std::string_view name) {
  using namespace name_filter_detail;
  // A longer name's end is a substring of the text too.
  const std::size_t length = std::min(name.size(), kBeginning);
  return has_key(b, substring_key(name.data(), length)) &&
         (name.size() <= kBeginning ||
          has_key(b, substring_key(name.data() + name.size() - kBeginning,
                                   kBeginning)));
}

// may_occur for a name of which eight bytes from its start may be read,
// whatever its length.
inline bool may_occur_at(NameFilter b, std::string_view name) {
  using namespace name_filter_detail;
  if (name.size() <= kBeginning)
    return has_key(b, substring_key_at(name.data(), name.size()));
  return has_key(b, substring_key_at(name.data(), kBeginning)) &&
         has_key(b, substring_key_at(name.data() + name.size() - kBeginning,
                                     kBeginning));
}

#endif  // MERVALE_OUTPUT_NAME_MATCHER_H_
