#include "formdata/form_scan.h"

#include <cstdint>
#include <cstring>

#include "common/blocks16.h"
#include "formdata/form_pairs.h"

namespace {

constexpr std::string_view kFormName = "Form_Name";

// True when the raw name [name, name_end) decodes to "Form_Name" followed
// by nothing but spaces. Decodes a little at a time and stops at the first
// byte that can't match.
bool names_the_form(const char* name, const char* name_end,
                    const UrlDecoder& decoder) {
  char decoded[16];
  std::size_t seen = 0;
  while (name < name_end) {
    const PairDecode piece =
        decoder.decode_pair(name, name_end, decoded, sizeof decoded);
    for (std::size_t i = 0; i < piece.length; ++i, ++seen) {
      const char expected = seen < kFormName.size() ? kFormName[seen] : ' ';
      if (decoded[i] != expected) return false;
    }
    name = piece.stop;
  }
  return seen >= kFormName.size();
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
  bool found = false;
  // The raw value of the last Form_Name pair; decoded only at the end.
  const char* value = nullptr;
  const char* value_end = nullptr;
};

// Settles the data text once the NUL that ends the bytes is at `nul`.
void end_text_at(ScanState& state, const char* nul) {
  if (state.text_known) return;
  state.scan.text = without_final_line_break(
      std::string_view(state.base, static_cast<std::size_t>(nul - state.base)));
  state.text_known = true;
}

// Looks at the pair that starts at `pair` with 'F' or '%'.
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
  if (names_the_form(pair, spans.name_end, state.decoder)) {
    state.found = true;
    state.value = spans.value;
    state.value_end = spans.value_end;
  }
}

bool may_name_the_form(char first) {
  return first == 'F' || first == '%';
}

}  // namespace

FormScan scan_form_data(std::string_view raw, const UrlDecoder& decoder) {
  // Only pairs that start with 'F' or '%' are looked at: the scan looks for
  // "&F", "&%" and a NUL among the bytes, and reads nothing behind them.
  const char* const base = raw.empty() ? "" : raw.data();
  ScanState state{base, base + raw.size(), decoder};
  const char* const last = state.last;
  const char* p = base;
  if (p < last && may_name_the_form(*p)) check_pair(state, p);
#ifdef MERVALE_BLOCKS16
  // 64 bytes at a time: most windows hold neither a NUL nor a '&', which
  // one test tells. A byte b is NUL or '&' exactly when the smaller of b
  // and b ^ '&' is 0, so the smallest of those over the window tells
  // whether it holds either.
  const __m128i amp = _mm_set1_epi8('&');
  for (; last - p >= 64; p += 64) {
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
    // A pair starts behind each '&'; it may name the form when its first
    // byte, the next byte of the window (or the one behind it), is 'F' or
    // '%'. Behind the last window of the bytes the pair is empty, which
    // check_pair tells.
    std::uint64_t amp_bits = 0;
    std::uint64_t first_bits = 0;
    std::uint64_t nul_bits = 0;
    for (int i = 0; i < 4; ++i) {
      const int shift = 16 * i;
      amp_bits |= std::uint64_t{bytes_equal16(block[i], '&')} << shift;
      first_bits |= std::uint64_t{bytes_equal16(block[i], 'F') |
                                  bytes_equal16(block[i], '%')}
                    << shift;
      nul_bits |= std::uint64_t{bytes_equal16(block[i], '\0')} << shift;
    }
    const bool next_may = p + 64 == last || may_name_the_form(p[64]);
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
    if (*p == '&' && p + 1 < last && may_name_the_form(p[1]))
      check_pair(state, p + 1);
  }
  end_text_at(state, p);

  FormScan& scan = state.scan;
  if (state.found) {
    std::string& text = scan.form_name.emplace();
    if (state.value != nullptr) {
      text.resize(static_cast<std::size_t>(state.value_end - state.value));
      text.resize(decoder.decode(state.value, text.size(), &text[0]));
      text.resize(field_length(text.data(), text.size()));
    }
  }
  return scan;
}
