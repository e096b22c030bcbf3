#include "formdata/form_scan.h"

#include <cstdint>
#include <cstring>

#include "common/blocks16.h"
#include "formdata/form_pairs.h"

namespace {

constexpr std::string_view kFormName = "Form_Name";
constexpr std::string_view kCharsetName = "_charset_";

// True when the raw name [name, name_end) decodes to `wanted` followed by
// nothing but spaces. Decodes a little at a time and stops at the first
// byte that can't match.
bool names_field(const char* name, const char* name_end,
                 const UrlDecoder& decoder, std::string_view wanted) {
  char decoded[16];
  std::size_t seen = 0;
  while (name < name_end) {
    const PairDecode piece =
        decoder.decode_pair(name, name_end, decoded, sizeof decoded);
    for (std::size_t i = 0; i < piece.length; ++i, ++seen) {
      const char expected = seen < wanted.size() ? wanted[seen] : ' ';
      if (decoded[i] != expected) return false;
    }
    name = piece.stop;
  }
  return seen >= wanted.size();
}

}  // namespace

namespace {

// What the scan has found so far.
struct ScanState {
  const char* base;  // the first byte of the data
  const char* last;  // the end of the bytes read
  const UrlDecoder& decoder;
  FormScan scan{};
  bool text_known = false;
  // The raw value of the last pair of each special name; decoded only at
  // the end.
  struct Found {
    bool found = false;
    const char* value = nullptr;
    const char* value_end = nullptr;
  };
  Found form_name;
  Found charset;
};

// The decoded value of the pair `found`, if any.
void take_value(const ScanState::Found& found, const UrlDecoder& decoder,
                std::optional<std::string>& value) {
  if (!found.found) return;
  std::string& text = value.emplace();
  if (found.value != nullptr) {
    text.resize(static_cast<std::size_t>(found.value_end - found.value));
    text.resize(decoder.decode(found.value, text.size(), &text[0]));
    text.resize(field_length(text.data(), text.size()));
  }
}

// Settles the data text once the NUL that ends the bytes is at `nul`.
void end_text_at(ScanState& state, const char* nul) {
  if (state.text_known) return;
  state.scan.text = without_final_line_break(
      std::string_view(state.base, static_cast<std::size_t>(nul - state.base)));
  state.text_known = true;
}

// Looks at the pair that starts at `pair` with 'F', '_' or '%'.
void check_pair(ScanState& state, const char* pair) {
  const std::size_t left = static_cast<std::size_t>(state.last - pair);
  const void* amp = std::memchr(pair, '&', left);
  const char* end = amp ? static_cast<const char*>(amp) : state.last;
  const void* nul =
      std::memchr(pair, '\0', static_cast<std::size_t>(end - pair));
  if (nul != nullptr || amp == nullptr) {
    // The last pair: the data text ends in it, less a final line break,
    // which lies inside it since it holds no '&'.
    end_text_at(state, nul ? static_cast<const char*>(nul) : state.last);
    end = state.scan.text.data() + state.scan.text.size();
  }
  const PairSpans spans = classify_pair(pair, end);
  // An empty name names nothing; and the empty pair behind a '&' that is
  // the last byte has no first byte to look at.
  if (spans.name_end == pair) return;
  ScanState::Found* found = nullptr;
  if (*pair != '_' &&
      names_field(pair, spans.name_end, state.decoder, kFormName)) {
    found = &state.form_name;
  } else if (*pair != 'F' &&
             names_field(pair, spans.name_end, state.decoder, kCharsetName)) {
    found = &state.charset;
  }
  if (found != nullptr) *found = {true, spans.value, spans.value_end};
}

// Only a name that starts with one of these can decode to "Form_Name" or
// "_charset_".
bool may_be_special(char first) {
  return first == 'F' || first == '_' || first == '%';
}

}  // namespace

FormScan scan_form_data(std::string_view raw, const UrlDecoder& decoder) {
  // Only pairs that start with 'F', '_' or '%' are looked at: the scan
  // looks for "&F", "&_", "&%" and a NUL among the bytes, and reads nothing
  // behind them.
  const char* const base = raw.empty() ? "" : raw.data();
  ScanState state{base, base + raw.size(), decoder, FormScan{}, false, {}, {}};
  const char* const last = state.last;
  const char* p = base;
  if (p < last && may_be_special(*p)) check_pair(state, p);
#ifdef MERVALE_BLOCKS16
  // 64 bytes at a time: most windows hold neither a NUL nor a '&', which
  // one test tells. A byte b is NUL or '&' exactly when the smaller of b
  // and b ^ '&' is 0, so the smallest of those over the window tells
  // whether it holds either.
  const __m128i amp = _mm_set1_epi8('&');
  constexpr std::ptrdiff_t kFetchAhead = 2048;
  for (; last - p >= 64; p += 64) {
    // The bytes 2 KiB ahead are asked for while this window is looked at:
    // the scan does little with each byte and, larger than the caches,
    // the body comes from memory, where the processor's own fetching ahead
    // stops at every page's end.
    if (last - p > kFetchAhead) _mm_prefetch(p + kFetchAhead, _MM_HINT_T0);
    __m128i block[4];
    __m128i least[4];
    for (int i = 0; i < 4; ++i) {
      block[i] = load16(p + 16 * i);
      least[i] = _mm_min_epu8(block[i], _mm_xor_si128(block[i], amp));
    }
    const __m128i smallest = _mm_min_epu8(_mm_min_epu8(least[0], least[1]),
                                          _mm_min_epu8(least[2], least[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(smallest, _mm_setzero_si128())) == 0)
      continue;
    // Most windows of a form of short pairs hold a '&' but no pair that
    // starts with 'F', '_' or '%', which one test of the bytes behind each
    // byte tells (the window's last '&' looks at the first byte of the
    // next).
    if (last - p > 64) {
      __m128i found = _mm_setzero_si128();
      for (int i = 0; i < 4; ++i) {
        const __m128i next = load16(p + 16 * i + 1);
        const __m128i special = _mm_or_si128(
            _mm_or_si128(equal_bytes16(next, 'F'), equal_bytes16(next, '_')),
            equal_bytes16(next, '%'));
        found = _mm_or_si128(
            found,
            _mm_or_si128(_mm_and_si128(equal_bytes16(block[i], '&'), special),
                         equal_bytes16(block[i], '\0')));
      }
      if (mask16(found) == 0) continue;
    }
    // A pair starts behind each '&'; it may name the form (or the form's
    // encoding) when its first byte, the next byte of the window (or the
    // one behind it), is 'F', '_' or '%'. Behind the last window of the bytes
    // the pair is empty, which check_pair tells.
    std::uint64_t amp_bits = 0;
    std::uint64_t first_bits = 0;
    std::uint64_t nul_bits = 0;
    for (int i = 0; i < 4; ++i) {
      const int shift = 16 * i;
      amp_bits |= std::uint64_t{bytes_equal16(block[i], '&')} << shift;
      first_bits |= std::uint64_t{bytes_equal16(block[i], 'F') |
                                  bytes_equal16(block[i], '_') |
                                  bytes_equal16(block[i], '%')}
                    << shift;
      nul_bits |= std::uint64_t{bytes_equal16(block[i], '\0')} << shift;
    }
    const bool next_may = p + 64 == last || may_be_special(p[64]);
    first_bits = (first_bits >> 1) | (std::uint64_t{next_may} << 63);
    std::uint64_t starts = amp_bits & first_bits;
    if (nul_bits != 0) {
      const unsigned at = lowest_bit64(nul_bits);
      starts &= (std::uint64_t{1} << at) - 1;
      while (starts != 0) {
        check_pair(state, p + lowest_bit64(starts) + 1);
        starts &= starts - 1;
      }
      p += at;
      break;
    }
    while (starts != 0) {
      check_pair(state, p + lowest_bit64(starts) + 1);
      starts &= starts - 1;
    }
  }
#endif
  for (; p < last && *p != '\0'; ++p) {
    if (*p == '&' && p + 1 < last && may_be_special(p[1]))
      check_pair(state, p + 1);
  }
  end_text_at(state, p);

  FormScan& scan = state.scan;
  take_value(state.form_name, decoder, scan.form_name);
  take_value(state.charset, decoder, scan.charset_label);
  return scan;
}
