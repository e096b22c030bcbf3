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

#include "bodies.h"
#include "decoder_paths.h"
#include "formdata/url_decode.h"

namespace {

using bench_bodies::make_dense_body;
using bench_bodies::make_short_fields_body;
using bench_bodies::make_sparse_body;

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
    for (DecoderPath path : kDecoderPaths) {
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
