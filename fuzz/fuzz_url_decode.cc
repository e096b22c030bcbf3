// Every vector decoder this processor runs against the scalar one, on any
// bytes: whole-range decoding (into a separate buffer and in place) and
// pair decoding with a room the first input byte chooses. The input and
// output buffers are exactly as large as the contract allows, so the
// sanitizer catches a read past the input or a write past the room.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder_paths.h"
#include "formdata/url_decode.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::unique_ptr<char[]> copy_of(const char* bytes, std::size_t size) {
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::memcpy(copy.get(), bytes, size);
  return copy;
}

std::string decode_whole(const UrlDecoder& decoder, const char* bytes,
                         std::size_t size) {
  const std::unique_ptr<char[]> in = copy_of(bytes, size);
  const std::unique_ptr<char[]> out(new char[size ? size : 1]);
  const std::size_t length = decoder.decode(in.get(), size, out.get());
  check(length <= size, "decoded longer than the input");
  return std::string(out.get(), length);
}

std::string decode_in_place(const UrlDecoder& decoder, const char* bytes,
                            std::size_t size) {
  const std::unique_ptr<char[]> in = copy_of(bytes, size);
  const std::size_t length = decoder.decode(in.get(), size, in.get());
  check(length <= size, "decoded longer than the input in place");
  return std::string(in.get(), length);
}

// What pair decoding gave: each pair's bytes (pieces joined when the room
// ran out), and where every call stopped.
struct Pairs {
  std::vector<std::string> pairs;
  std::vector<std::size_t> stops;
  bool operator==(const Pairs& other) const {
    return pairs == other.pairs && stops == other.stops;
  }
};

// The pairs, decoded in calls of at most `room` bytes.
Pairs decode_pairs(const UrlDecoder& decoder, const char* bytes,
                   std::size_t size, std::size_t room) {
  const std::unique_ptr<char[]> in = copy_of(bytes, size);
  const char* const end = in.get() + size;
  const char* pos = in.get();
  Pairs decoded;
  decoded.pairs.emplace_back();
  const std::unique_ptr<char[]> out(new char[room ? room : 1]);
  while (true) {
    const PairDecode result = decoder.decode_pair(pos, end, out.get(), room);
    check(result.stop >= pos && result.stop <= end, "stop out of range");
    check(result.length <= room, "wrote more than the room");
    check(result.length <= static_cast<std::size_t>(result.stop - pos),
          "decoded longer than the bytes consumed");
    decoded.pairs.back().append(out.get(), result.length);
    decoded.stops.push_back(static_cast<std::size_t>(result.stop - in.get()));
    pos = result.stop;
    if (pos == end) return decoded;
    if (*pos == '&') {
      decoded.pairs.emplace_back();
      ++pos;
    } else {
      check(result.length == room, "stopped with room left");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Rooms from 1 to 64 bytes, and one that never runs out.
  const std::size_t room = data[0] < 192 ? 1 + data[0] % 64 : size + 1;
  const char* const bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;

  const UrlDecoder& scalar = *url_decoder_for(DecoderPath::kScalar);
  const std::string whole = decode_whole(scalar, bytes, length);
  check(decode_in_place(scalar, bytes, length) == whole, "scalar in place");
  // Pair decoding gives each '&'-separated part, decoded alone.
  const Pairs pairs = decode_pairs(scalar, bytes, length, room);
  {
    std::size_t start = 0;
    std::size_t i = 0;
    while (true) {
      const void* amp = std::memchr(bytes + start, '&', length - start);
      const std::size_t stop =
          amp ? static_cast<std::size_t>(static_cast<const char*>(amp) - bytes)
              : length;
      check(i < pairs.pairs.size(), "too few pairs");
      check(pairs.pairs[i] == decode_whole(scalar, bytes + start, stop - start),
            "scalar pair");
      ++i;
      if (!amp) break;
      start = stop + 1;
    }
    check(i == pairs.pairs.size(), "too many pairs");
  }

  for (const UrlDecoder* decoder : available_decoders()) {
    if (decoder->path == DecoderPath::kScalar) continue;
    check(decode_whole(*decoder, bytes, length) == whole, "whole range");
    check(decode_in_place(*decoder, bytes, length) == whole, "in place");
    check(decode_pairs(*decoder, bytes, length, room) == pairs, "pairs");
  }
  return 0;
}
