// The URL decoder alone, per path, in bytes of input a second: the whole
// range at once, and pair by pair into a 256 KiB buffer the way the data
// path drives it (with and without the caller's search of each decoded
// pair for its '=' and for a NUL), on a dense, a sparse and a short-fields
// body. A path this processor lacks is skipped.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formdata/url_decode.h"

namespace {

constexpr std::size_t kBodySize = 64u << 20;
constexpr std::size_t kFields = 100000;

// Text typed with punctuation and accents: an escape every 9 bytes and a
// '+' every 7, in 100,000 fields.
std::string make_dense_body() {
  const char* const escapes[] = {"%2C", "%C3", "%A9", "%3F", "%0D",
                                 "%0A", "%26", "%3d", "%e9"};
  std::mt19937 random(9);
  const std::size_t per_field = kBodySize / kFields;
  std::string body;
  body.reserve(kBodySize + per_field);
  for (std::size_t i = 0; body.size() < kBodySize; ++i) {
    if (i > 0) body += '&';
    body += "field" + std::to_string(i) + "=";
    const std::size_t start = body.size();
    while (body.size() - start < per_field) {
      const std::size_t at = body.size();
      if (at % 9 == 0) {
        body += escapes[random() % 9];
      } else if (at % 7 == 0) {
        body += '+';
      } else {
        body += static_cast<char>('a' + random() % 26);
      }
    }
  }
  return body;
}

// Words joined by '+', an escape after one word in six, in 100,000 fields
// (the body bench/compare converts).
std::string make_sparse_body() {
  std::mt19937 random(1);
  const char* const escapes[] = {"%2C", "%0D%0A", "%26", "%C3%A9", "%3F"};
  const std::size_t per_field = kBodySize / kFields;
  std::string body;
  body.reserve(kBodySize + per_field);
  for (std::size_t i = 0; body.size() < kBodySize; ++i) {
    if (i > 0) body += '&';
    body += "field" + std::to_string(i) + "=";
    const std::size_t start = body.size();
    while (body.size() - start < per_field - 12) {
      const std::size_t letters = 3 + random() % 8;
      for (std::size_t k = 0; k < letters; ++k) {
        body += static_cast<char>('a' + random() % 26);
      }
      body += random() % 6 == 0 ? escapes[random() % 5] : "+";
    }
  }
  return body;
}

// Many short fields: 200,004 pairs "eN=v".
std::string make_short_fields_body() {
  std::string body;
  for (int i = 0; i < 200004; ++i) {
    if (i > 0) body += '&';
    body += "e" + std::to_string(i) + "=v";
  }
  return body;
}

enum Body { kSparse, kDense, kShortFields };

const std::string& body(int which) {
  static const std::string dense_body = make_dense_body();
  static const std::string sparse_body = make_sparse_body();
  static const std::string short_fields_body = make_short_fields_body();
  return which == kDense    ? dense_body
         : which == kSparse ? sparse_body
                            : short_fields_body;
}

std::size_t pair_count(const std::string& text) {
  std::size_t pairs = 1;
  for (char c : text)
    pairs += c == '&';
  return pairs;
}

const UrlDecoder* decoder_or_skip(benchmark::State& state) {
  const UrlDecoder* decoder =
      url_decoder_for(static_cast<DecoderPath>(state.range(0)));
  if (!decoder) state.SkipWithError("this processor lacks the path");
  return decoder;
}

void set_label(benchmark::State& state) {
  state.SetLabel(
      std::string(decoder_path_name(static_cast<DecoderPath>(state.range(0)))) +
      (state.range(1) == kDense    ? ", dense"
       : state.range(1) == kSparse ? ", sparse"
                                   : ", short fields"));
}

void BM_decode_whole(benchmark::State& state) {
  const UrlDecoder* decoder = decoder_or_skip(state);
  if (!decoder) return;
  const std::string& text = body(static_cast<int>(state.range(1)));
  std::vector<char> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        decoder->decode(text.data(), text.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  set_label(state);
}

// Pair by pair into a 256 KiB buffer, which is "flushed" (reused) when full;
// with `search`, each decoded pair is also searched for its first '=' and
// for a NUL, as the caller does.
template <bool kSearch>
void BM_decode_pairs(benchmark::State& state) {
  const UrlDecoder* decoder = decoder_or_skip(state);
  if (!decoder) return;
  const std::string& text = body(static_cast<int>(state.range(1)));
  std::vector<char> buffer(256 << 10);
  const char* const end = text.data() + text.size();
  for (auto _ : state) {
    std::size_t used = 0;
    std::size_t found = 0;
    const char* pos = text.data();
    while (true) {
      const std::size_t start = used;
      const PairDecode result = decoder->decode_pair(
          pos, end, buffer.data() + used, buffer.size() - used);
      used += result.length;
      pos = result.stop;
      if (kSearch) {
        const std::size_t length = used - start;
        found += std::memchr(buffer.data() + start, '=', length) != nullptr;
        found += std::memchr(buffer.data() + start, '\0', length) != nullptr;
      }
      if (pos == end) break;
      if (*pos == '&') {
        ++pos;
      } else {
        benchmark::DoNotOptimize(buffer.data());
        used = 0;
      }
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(used);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * text.size());
  state.counters["pairs"] = benchmark::Counter(
      static_cast<double>(pair_count(text)) * state.iterations(),
      benchmark::Counter::kIsRate);
  set_label(state);
}

void paths_and_bodies(benchmark::internal::Benchmark* b) {
  for (int which : {kDense, kSparse, kShortFields}) {
    for (DecoderPath path :
         {DecoderPath::kScalar, DecoderPath::kSsse3, DecoderPath::kAvx2}) {
      b->Args({static_cast<int>(path), which});
    }
  }
  b->ArgNames({"path", "body"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_decode_whole)->Apply(paths_and_bodies);
BENCHMARK_TEMPLATE(BM_decode_pairs, false)->Apply(paths_and_bodies);
BENCHMARK_TEMPLATE(BM_decode_pairs, true)->Apply(paths_and_bodies);

}  // namespace

BENCHMARK_MAIN();
