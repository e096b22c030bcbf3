// Percent-decoding of form data, with a portable scalar decoder and, on
// x86-64, vector decoders chosen at run time from what the processor offers.
//
// Every decoder gives the same bytes. Decoding reads the input left to
// right, each byte once:
//   - '+' becomes a space;
//   - '%' and two hexadecimal digits (0-9, a-f, A-F) become the byte they
//     give, the three characters consumed;
//   - a '%' without two hexadecimal digits behind it (inside the range being
//     decoded) is copied, and decoding goes on at the next character;
//   - every other byte is copied.
// So "%2541" gives "%41", "%%41" gives "%A" and "%2B" gives "+".
//
// Memory contract, for every decoder and both entry points:
//   - Reads: only bytes in [in, end) (whole range: [in, in + size)); never a
//     byte past the end, so the input may be a read-only mapping that ends
//     at a page boundary.
//   - Writes: only bytes in [out, out + room) (whole range: [out, out +
//     size)). Bytes there past the returned decoded length may have been
//     overwritten with scratch values; nothing outside is touched.
//   - Overlap: whole-range decoding may run in place (out == in); any other
//     overlap of input and output is not allowed. Pair decoding never runs
//     in place: its output must not overlap [in, end) at all, since the
//     vector decoders store whole blocks that reach past the '&' it stops
//     at.
#ifndef MERVALE_FORMDATA_URL_DECODE_H_
#define MERVALE_FORMDATA_URL_DECODE_H_

#include <cstddef>
#include <string_view>

// The value of one hexadecimal digit (either case), 0-15; -1 for any other
// byte.
int hex_digit_value(char c);

// The value of two hexadecimal digits (either case), 0-255. Both characters
// must be hexadecimal digits.
int hex_pair_value(char high, char low);

enum class DecoderPath { kScalar, kSsse3, kAvx2 };

// Every path, slowest first: what the tests, the fuzz targets and the
// benchmarks run each decoder through.
inline constexpr DecoderPath kDecoderPaths[] = {
    DecoderPath::kScalar, DecoderPath::kSsse3, DecoderPath::kAvx2};

// Where pair decoding stopped, and how many decoded bytes it wrote.
// Which kinds of byte a pair decoding may have written, as bits: where a
// bit is clear, no byte of that kind is among the decoded bytes, so that a
// caller who looks for them need not.
enum DecodedKinds : unsigned char {
  kMayHoldNul = 1,      // 0x00
  kMayHoldControl = 2,  // 0x01-0x1F
  kMayHoldHigh = 4,     // 0x7F-0xFF
  kMayHoldAny = 7,
};

struct PairDecode {
  // One of: `end`; the first raw '&' at or after `in` (not consumed); or,
  // when the output room ran out first, the first byte not yet decoded
  // (never inside an escape, and possibly a raw '&' itself).
  const char* stop;
  std::size_t length;  // decoded bytes at out[0 .. length)
  // DecodedKinds bits. The scalar decoder sets them all; the vector ones
  // tell from the blocks they decoded, which may reach past `stop`.
  unsigned char kinds = kMayHoldAny;
};

struct UrlDecoder {
  DecoderPath path;
  // Decodes the `size` bytes at `in` into `out` ('&' is an ordinary byte
  // here) and returns the decoded length, never more than `size`.
  std::size_t (*decode)(const char* in, std::size_t size, char* out);
  // Decodes the bytes from `in` up to `end` or the first raw '&', whichever
  // comes first, into `out`, writing at most `room` bytes. The split at '&'
  // comes before decoding: an escaped "%26" is decoded to '&' and does not
  // stop it. An escape is decoded only when both digits lie before `end`.
  // When all `room` bytes are written before either, it stops there, between
  // two decoded bytes (never inside an escape); with room 0 nothing is
  // decoded. A caller whose buffer filled up empties it and calls again
  // from `stop`: the bytes decoded across such calls are those one call with
  // more room gives. `stop == end` or `*stop == '&'` tells that the pair is
  // complete.
  // A decoded '=' or NUL is written like any other byte: finding the first
  // '=' of the pair and any NUL in the output is the caller's part.
  PairDecode (*decode_pair)(const char* in, const char* end, char* out,
                            std::size_t room);
};

// The decoder for `path`, or null when this processor (or this build)
// cannot run it. kScalar is always there.
const UrlDecoder* url_decoder_for(DecoderPath path);

// The fastest decoder this processor runs; chosen once, on the first call.
const UrlDecoder& best_url_decoder();

#endif  // MERVALE_FORMDATA_URL_DECODE_H_
