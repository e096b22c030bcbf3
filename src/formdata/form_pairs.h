// The rules that turn the data text into name/value pairs, each stated
// here once; every reader of the form data (the field table, the form-name
// scan, the row writer) goes by them:
//   1. The text splits into pairs at every raw '&'. An escaped "%26" is
//      decoded to '&' inside its name or value and splits nothing.
//   2. A pair's name ends at its first '=', raw or escaped ("%3D"); the
//      value is the rest of the pair. A pair without one has no value.
//   3. Names and values are decoded as url_decode.h says ('+' is a space,
//      '%' and two hexadecimal digits the byte they give).
//   4. A decoded NUL ends its name or value: in a name it ends the whole
//      pair, which then has no value.
//   5. Trailing spaces of a decoded name or value are trimmed.
// Rules 1, 2 and the NUL of a name are found on the raw bytes
// (classify_name, pair_end, classify_pair; the decoders' pair decoding,
// url_decode.h, stops at the '&' of rule 1 too); rules 4 and 5 on the
// decoded bytes (field_piece).
// Every function here reads only the bytes between the `begin`/`end` it
// is given.
#ifndef MERVALE_FORMDATA_FORM_PAIRS_H_
#define MERVALE_FORMDATA_FORM_PAIRS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/blocks16.h"
#include "formdata/url_decode.h"

// How a pair begins, found on its raw bytes: where its name ends and
// whether a value follows.
struct PairName {
  // The raw name is [pair, name_end): no raw '&' or '=' and no escape of
  // '=' or NUL, so it decodes to the whole name.
  const char* name_end;
  // Where the raw value starts, behind the '=' or "%3D"; null when the
  // pair has no value.
  const char* value;
  // The name ends at an escaped NUL, which ends the pair.
  bool cut;
  // The raw name holds a '%'. Without one its decoded bytes are its raw
  // bytes with '+' as a space.
  bool escaped;
};
inline PairName classify_name(const char* pair, const char* end);

// The raw '&' at or after `from` that ends its pair, or `end`.
const char* pair_end(const char* from, const char* end);

// Whether the `length` raw bytes at `raw` hold a '+': a raw name or value
// without a '%' decodes to its raw bytes unless it does (rule 3). Sixteen
// bytes from `raw` may be read, whatever `length` is.
inline bool holds_plus(const char* raw, std::size_t length);

// Where the parts of one pair stand in the raw data text.
struct PairSpans {
  // The raw name [name, name_end), as in PairName.
  const char* name;
  const char* name_end;
  // The raw value [value, value_end); null when the pair has none.
  const char* value;
  const char* value_end;
  // The raw '&' that ends the pair, or the end of the text.
  const char* end;
};

// The pair that starts at `pair`, in a text that ends at `end`.
PairSpans classify_pair(const char* pair, const char* end);

// How many spaces the `length` decoded bytes at `decoded` end with.
inline std::size_t trailing_spaces(const char* decoded, std::size_t length);

// One piece of a decoded name or value, which may come in several pieces
// (decoded a buffer at a time): its first `kept` bytes stand, then
// `spaces` spaces that stand only if the field goes on with something
// other than spaces after them. `ended` when a decoded NUL ended the field
// inside the piece (the NUL and what follows it are not the field's).
struct FieldPiece {
  std::size_t kept;
  std::size_t spaces;
  bool ended;
};
// `kinds` (DecodedKinds, url_decode.h) may tell that it holds no NUL.
inline FieldPiece field_piece(const char* decoded, std::size_t length,
                              unsigned char kinds = kMayHoldAny);

// The decoded length of a whole name or value held at `decoded` (`length`
// bytes), its NUL rule and trimming applied.
std::size_t field_length(const char* decoded, std::size_t length);

// Many short pairs at once, from bit masks of a window of the raw text: the
// one fast way beside classify_pair, for the lists of short fields that
// most forms are. Where each pair, name and trailing run of spaces ends
// comes from the masks, so that finding the next pair does not wait for
// the caller to be done with the last one.
//
// A plain pair holds no '%', so a space in it is a raw ' ' or '+', and its
// decoded name and value are its raw bytes with '+' as a space.
struct PlainPair {
  // The raw name [name, name + name_length) and value [value, value +
  // value_length), both with trailing spaces trimmed; value is null when
  // the pair has none. Both lie within kWindow bytes of the pair's start,
  // and kWindowReach bytes behind that may be read too.
  const char* name;
  std::size_t name_length;
  const char* value;
  std::size_t value_length;
};
constexpr std::size_t kWindow = 64;
constexpr std::size_t kWindowReach = 16;

#ifdef MERVALE_BLOCKS16
namespace form_pairs_detail {

// Bit i set where byte i of the kWindow bytes at `p` is `c`.
inline std::uint64_t window_bits(const char* p, char c) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= std::uint64_t{bytes_equal16(load16(p + 16 * i), c)} << (16 * i);
  }
  return mask;
}

// Bits `from` to `to` - 1 set (from <= to <= 64, from < 64).
inline std::uint64_t bit_range(unsigned from, unsigned to) {
  const std::uint64_t below_to =
      to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

// How many of the bytes from..to - 1 of the window are left once the
// spaces (' ' or '+') at their end are trimmed. `spaces` marks them; it is
// made only for the first field that ends with one, since most do not.
inline unsigned trimmed_length(const char* window, std::uint64_t& spaces,
                               bool& have_spaces, unsigned from, unsigned to) {
  if (to == from || (window[to - 1] != ' ' && window[to - 1] != '+')) {
    return to - from;
  }
  if (!have_spaces) {
    spaces = window_bits(window, ' ') | window_bits(window, '+');
    have_spaces = true;
  }
  const std::uint64_t kept = ~spaces & bit_range(from, to);
  return kept == 0 ? 0
                   : 64 - static_cast<unsigned>(__builtin_clzll(kept)) - from;
}

}  // namespace form_pairs_detail
#endif

// Hands `take` each plain pair from `pair` on that ends at a raw '&' within
// a window of kWindow bytes, up to the first that holds a '%' or is longer,
// or one of the bytes that `others(window)` marks (the caller's own reasons
// to leave a pair to the general way, as 64 bits), or until `take` returns
// false (that pair not taken). Returns the first pair not taken. Reads
// only bytes before `end`; takes none where fewer than kWindow +
// kWindowReach are left, or without a block unit.
template <typename Others, typename Take>
const char* take_plain_pairs(const char* pair, const char* end, Others&& others,
                             Take&& take) {
#ifdef MERVALE_BLOCKS16
  using namespace form_pairs_detail;
  while (static_cast<std::size_t>(end - pair) >= kWindow + kWindowReach) {
    const char* const window = pair;
    // The '&' of the pairs taken are cleared from `amps` as they are
    // taken, so its lowest bit is the end of the next pair; a pair without
    // one goes on past the window.
    std::uint64_t amps = window_bits(window, '&');
    if (amps == 0) break;
    const std::uint64_t escapes = window_bits(window, '%') | others(window);
    const std::uint64_t equals = window_bits(window, '=');
    std::uint64_t spaces = 0;
    bool have_spaces = false;
    unsigned start = 0;
    // The bits below `start`: the pairs already taken and their '&'.
    std::uint64_t taken = 0;
    while (amps != 0) {
      const unsigned stop = lowest_bit64(amps);
      const std::uint64_t below_stop = (amps & (~amps + 1)) - 1;
      const std::uint64_t inside = below_stop & ~taken;
      amps &= amps - 1;
      taken = below_stop << 1 | 1;
      if ((escapes & inside) != 0) return window + start;
      const std::uint64_t eq = equals & inside;
      const unsigned name_end = eq == 0 ? stop : lowest_bit64(eq);
      PlainPair plain{
          window + start,
          trimmed_length(window, spaces, have_spaces, start, name_end), nullptr,
          0};
      if (eq != 0) {
        plain.value = window + name_end + 1;
        plain.value_length =
            trimmed_length(window, spaces, have_spaces, name_end + 1, stop);
      }
      if (!take(plain)) return window + start;
      start = stop + 1;
    }
    pair = window + start;
  }
#else
  (void)end;
  (void)others;
  (void)take;
#endif
  return pair;
}

// take_plain_pairs for a caller that turns most pairs away on their names
// alone (the template path): the same pairs, split by the same rules, but
// each name is judged first, and only a pair that the caller keeps has its
// value found. Every name's end in a window comes at once from its masks
// (the first '=' or '&' behind each pair's start, by one addition whose
// carries run from each start to it); a window without a '%' or a byte the
// caller marks is told by one test, and one without a space or a '+' trims
// nothing; so a pair costs a few steps that do not wait on the one before.
// `judge(name, name_length, plus)` is given the raw name, trimmed (eight
// bytes from its start may be read), and whether it holds a '+' (a space
// once decoded); it answers with one of these:
enum class PlainName {
  kPass,  // the pair is taken and nothing more is done with it
  kKeep,  // the pair is taken and handed to `keep(const PlainPair&)`
  kStop,  // the pair is not taken: the first pair not taken is this one
};
// Otherwise as take_plain_pairs.
template <typename Others, typename Judge, typename Keep>
const char* take_plain_names(const char* pair, const char* end, Others&& others,
                             Judge&& judge, Keep&& keep) {
#ifdef MERVALE_BLOCKS16
  using namespace form_pairs_detail;
  while (static_cast<std::size_t>(end - pair) >= kWindow + kWindowReach) {
    const char* const window = pair;
    __m128i block[4];
    for (int i = 0; i < 4; ++i)
      block[i] = load16(window + 16 * i);
    std::uint64_t amps = 0;
    for (int i = 0; i < 4; ++i)
      amps |= std::uint64_t{bytes_equal16(block[i], '&')} << (16 * i);
    if (amps == 0) break;
    // Whether the window holds a '%', and whether a space or a '+': one
    // test each, before any of their masks is made.
    __m128i percent = equal_bytes16(block[0], '%');
    __m128i spacing = _mm_or_si128(equal_bytes16(block[0], ' '),
                                   equal_bytes16(block[0], '+'));
    for (int i = 1; i < 4; ++i) {
      percent = _mm_or_si128(percent, equal_bytes16(block[i], '%'));
      spacing =
          _mm_or_si128(spacing, _mm_or_si128(equal_bytes16(block[i], ' '),
                                             equal_bytes16(block[i], '+')));
    }
    // A '&' that `others` marks stands outside every pair, as it does for
    // take_plain_pairs.
    std::uint64_t escapes = others(window) & ~amps;
    if (mask16(percent) != 0) escapes |= window_bits(window, '%');
    // Only the pairs before the first escape (or byte the caller leaves
    // to the general way) are taken: the one that holds it starts behind
    // the last '&' before it.
    if (escapes != 0) {
      amps &= (escapes & (~escapes + 1)) - 1;
      if (amps == 0) break;
    }
    std::uint64_t equals = 0;
    for (int i = 0; i < 4; ++i)
      equals |= std::uint64_t{bytes_equal16(block[i], '=')} << (16 * i);
    // Each pair taken starts at bit 0 or behind a '&' other than the last,
    // and its name ends at the first '=' or '&' from its start on: adding
    // a start's bit to the bytes that end no name carries it up to there.
    const unsigned last = 63 - static_cast<unsigned>(__builtin_clzll(amps));
    std::uint64_t starts = (amps ^ std::uint64_t{1} << last) << 1 | 1;
    const std::uint64_t stops = equals | amps;
    std::uint64_t name_ends = (~stops + starts) & stops;
    std::uint64_t plus = 0;
    std::uint64_t spaces = 0;
    if (mask16(spacing) != 0) {
      plus = window_bits(window, '+');
      spaces = plus | window_bits(window, ' ');
    }
    // The length of the bytes from..to - 1 once trailing spaces are off.
    const auto trimmed = [spaces](unsigned from, unsigned to) -> unsigned {
      const std::uint64_t kept = ~spaces & bit_range(from, to);
      return kept == 0
                 ? 0
                 : 64 - static_cast<unsigned>(__builtin_clzll(kept)) - from;
    };
    while (starts != 0) {
      const unsigned start = lowest_bit64(starts);
      const unsigned name_end = lowest_bit64(name_ends);
      starts &= starts - 1;
      name_ends &= name_ends - 1;
      std::size_t name_length = name_end - start;
      bool name_plus = false;
      if (spaces != 0) {
        name_length = trimmed(start, name_end);
        name_plus = (plus & bit_range(start, start + name_length)) != 0;
      }
      const PlainName use = judge(window + start, name_length, name_plus);
      if (use == PlainName::kStop) return window + start;
      if (use == PlainName::kPass) continue;
      PlainPair plain{window + start, name_length, nullptr, 0};
      if ((equals >> name_end & 1) != 0) {
        const unsigned stop = name_end + lowest_bit64(amps >> name_end);
        plain.value = window + name_end + 1;
        plain.value_length = trimmed(name_end + 1, stop);
      }
      keep(plain);
    }
    pair = window + last + 1;
  }
#else
  (void)end;
  (void)others;
  (void)judge;
  (void)keep;
#endif
  return pair;
}

// The small steps, inline: the row writer takes them at every pair.

inline bool holds_plus(const char* raw, std::size_t length) {
#ifdef MERVALE_BLOCKS16
  // Most names are short: one block tells.
  if (length <= 16) {
    const unsigned inside = (1u << length) - 1;
    return (bytes_equal16(load16(raw), '+') & inside) != 0;
  }
#endif
  return std::memchr(raw, '+', length) != nullptr;
}

inline PairName classify_name(const char* pair, const char* end) {
  const char* p = pair;
#ifdef MERVALE_BLOCKS16
  // Most names are short and plain: one block tells.
  if (end - pair >= 16) {
    const __m128i block = load16(pair);
    const unsigned stops = bytes_equal16(block, '=') |
                           bytes_equal16(block, '&') |
                           bytes_equal16(block, '%');
    if (stops != 0) {
      p = pair + lowest_bit(stops);
      if (*p == '=') return {p, p + 1, false, false};
      if (*p == '&') return {p, nullptr, false, false};
    } else {
      p = pair + 16;
    }
  }
#endif
  bool escaped = false;
  while (p < end && *p != '&') {
    if (*p == '=') return {p, p + 1, false, escaped};
    if (*p == '%') {
      escaped = true;
      if (end - p >= 3 && hex_digit_value(p[1]) >= 0 &&
          hex_digit_value(p[2]) >= 0) {
        const int byte = hex_pair_value(p[1], p[2]);
        if (byte == '=') return {p, p + 3, false, true};
        if (byte == 0) return {p, nullptr, true, true};
        p += 3;
        continue;
      }
    }
    ++p;
  }
  return {p, nullptr, false, escaped};
}

inline std::size_t trailing_spaces(const char* decoded, std::size_t length) {
  std::size_t spaces = 0;
  while (spaces < length && decoded[length - 1 - spaces] == ' ')
    ++spaces;
  return spaces;
}

inline FieldPiece field_piece(const char* decoded, std::size_t length,
                              unsigned char kinds) {
  bool ended = false;
  const void* nul =
      kinds & kMayHoldNul ? std::memchr(decoded, '\0', length) : nullptr;
  if (nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - decoded);
    ended = true;
  }
  const std::size_t spaces = trailing_spaces(decoded, length);
  return {length - spaces, spaces, ended};
}

#endif  // MERVALE_FORMDATA_FORM_PAIRS_H_
