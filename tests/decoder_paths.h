// The decoder paths as the tests, the fuzz targets and the benchmarks go
// through them: each path this processor runs, and its name for a message.
#ifndef MERVALE_TESTS_DECODER_PATHS_H_
#define MERVALE_TESTS_DECODER_PATHS_H_

#include <cstddef>
#include <vector>

#include "formdata/url_decode.h"

// "scalar", "ssse3" or "avx2".
inline const char* decoder_path_name(DecoderPath path) {
  switch (path) {
    case DecoderPath::kScalar:
      return "scalar";
    case DecoderPath::kSsse3:
      return "ssse3";
    case DecoderPath::kAvx2:
      return "avx2";
  }
  return "scalar";
}

// Every decoder this processor runs, in the order of kDecoderPaths.
inline std::vector<const UrlDecoder*> available_decoders() {
  std::vector<const UrlDecoder*> all;
  for (DecoderPath path : kDecoderPaths) {
    if (const UrlDecoder* decoder = url_decoder_for(path))
      all.push_back(decoder);
  }
  return all;
}

// The `choice`-th decoder path (counted round kDecoderPaths), or the best
// one where this processor can't run it: for a fuzz target that lets its
// input pick.
inline const UrlDecoder& decoder_by_choice(unsigned choice) {
  constexpr std::size_t kPaths = sizeof kDecoderPaths / sizeof kDecoderPaths[0];
  const UrlDecoder* decoder = url_decoder_for(kDecoderPaths[choice % kPaths]);
  return decoder ? *decoder : best_url_decoder();
}

// Whole-range decoding with the best decoder.
inline std::size_t url_decode(const char* in, std::size_t size, char* out) {
  return best_url_decoder().decode(in, size, out);
}

#endif  // MERVALE_TESTS_DECODER_PATHS_H_
