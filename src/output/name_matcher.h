// Finding the names of fields in a template's text: an Aho-Corasick
// automaton over the names, and the choice of the occurrences that are
// replaced, longest names first.
#ifndef MERVALE_OUTPUT_NAME_MATCHER_H_
#define MERVALE_OUTPUT_NAME_MATCHER_H_

#include <cstddef>
#include <cstdint>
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
// occur (about one in 200), never the other way round; an empty filter
// lets every name through.
struct NameBeginnings {
  std::vector<std::uint64_t> bits;
  int shift = 0;
};
NameBeginnings name_beginnings_of(std::string_view text);
bool may_occur(const NameBeginnings& beginnings, std::string_view name);

#endif  // MERVALE_OUTPUT_NAME_MATCHER_H_
