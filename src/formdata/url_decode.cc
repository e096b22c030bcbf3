#include "formdata/url_decode.h"

#include "formdata/url_decode_internal.h"

namespace {

// The value of each byte as a hexadecimal digit, -1 for other bytes.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                        : -1;
    }
  }
};
constexpr HexDigits kHexDigits;

// Decodes the one token at `in` (an escape, or a single byte) into `out`,
// moving both on. `in` is before `end`. In place (out == in) the output
// stays at or behind the input, and every byte is read before its place
// is written.
inline void decode_token(const char*& in, const char* end, char*& out) {
  const char c = *in;
  if (c == '%' && end - in >= 3) {
    const int high = hex_digit_value(in[1]);
    const int low = hex_digit_value(in[2]);
    if ((high | low) >= 0) {
      *out++ = static_cast<char>(16 * high + low);
      in += 3;
      return;
    }
  }
  *out++ = c == '+' ? ' ' : c;
  ++in;
}

constexpr UrlDecoder kScalarUrlDecoder = {
    DecoderPath::kScalar, scalar_url_decode, scalar_url_decode_pair};

}  // namespace

std::size_t scalar_url_decode(const char* in, std::size_t size, char* out) {
  const char* const end = in + size;
  char* const start = out;
  while (in < end) {
    decode_token(in, end, out);
  }
  return static_cast<std::size_t>(out - start);
}

PairDecode scalar_url_decode_pair(const char* in, const char* end, char* out,
                                  std::size_t room) {
  char* const start = out;
  char* const out_end = out + room;
  while (in < end && *in != '&' && out < out_end) {
    decode_token(in, end, out);
  }
  return {in, static_cast<std::size_t>(out - start)};
}

const UrlDecoder* url_decoder_for(DecoderPath path) {
  switch (path) {
    case DecoderPath::kScalar:
      return &kScalarUrlDecoder;
#ifdef MERVALE_X86_DECODERS
    case DecoderPath::kSsse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3") ? &kSsse3UrlDecoder : nullptr;
    case DecoderPath::kAvx2:
      __builtin_cpu_init();
      // Every processor with AVX2 known has BMI1, BMI2 and POPCNT too, but
      // the decoder's bit work uses them, so they are asked for as well.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                     __builtin_cpu_supports("bmi2") &&
                     __builtin_cpu_supports("popcnt")
                 ? &kAvx2UrlDecoder
                 : nullptr;
#else
    case DecoderPath::kSsse3:
    case DecoderPath::kAvx2:
      return nullptr;
#endif
  }
  return nullptr;
}

int hex_digit_value(char c) {
  return kHexDigits.value[static_cast<unsigned char>(c)];
}

int hex_pair_value(char high, char low) {
  return 16 * hex_digit_value(high) + hex_digit_value(low);
}

const UrlDecoder& best_url_decoder() {
  static const UrlDecoder* const best = [] {
    const UrlDecoder* fastest = &kScalarUrlDecoder;
    for (DecoderPath path : kDecoderPaths) {
      if (const UrlDecoder* decoder = url_decoder_for(path)) fastest = decoder;
    }
    return fastest;
  }();
  return *best;
}
