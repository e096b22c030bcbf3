// The streamed data path without the program around it, per decoder path,
// in bytes of form data a second: the data text (form_data_text), the form-name
// scan (pass 1), and the default layout decoded straight into the output
// buffer (pass 2), written to /dev/null so that the write costs next to
// nothing. The dense body is the one of the decoder benchmark (an escape
// every 9 bytes, a '+' every 7); the sparse one is bench/compare's.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <utility>

#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/default_layout_stream.h"
#include "output/output_stream.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kBodySize = 64u << 20;
constexpr std::size_t kFields = 100000;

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

// 200,004 pairs "eN=v": many short fields.
std::string make_short_fields_body() {
  std::string body;
  for (int i = 0; i < 200004; ++i) {
    if (i > 0) body += '&';
    body += "e" + std::to_string(i) + "=v";
  }
  return body;
}

const std::string& body(int kind) {
  static const std::string bodies[] = {make_sparse_body(), make_dense_body(),
                                       make_short_fields_body()};
  return bodies[kind];
}

const char* const kBodyNames[] = {"sparse", "dense", "200004 short fields"};

const UrlDecoder* decoder_or_skip(benchmark::State& state) {
  const UrlDecoder* decoder =
      url_decoder_for(static_cast<DecoderPath>(state.range(0)));
  if (!decoder) state.SkipWithError("this processor lacks the path");
  return decoder;
}

void finish(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(state.iterations() * text.size());
  state.SetLabel(
      std::string(decoder_path_name(static_cast<DecoderPath>(state.range(0)))) +
      ", " + kBodyNames[state.range(1)]);
}

void BM_form_data_text(benchmark::State& state) {
  const std::string& text = body(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(form_data_text(text).size());
  finish(state, text);
}

void BM_scan_form_data(benchmark::State& state) {
  const UrlDecoder* decoder = decoder_or_skip(state);
  if (!decoder) return;
  const std::string& text = body(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(scan_form_data(text, *decoder));
  finish(state, text);
}

void BM_stream_default_layout(benchmark::State& state) {
  const UrlDecoder* decoder = decoder_or_skip(state);
  if (!decoder) return;
  const std::string& text = body(static_cast<int>(state.range(1)));
  platform::Platform& system = platform::system_platform();
  DocumentStyle style;
  style.line_terminator = "\n";
  for (auto _ : state) {
    platform::File file;
    system.create_for_writing("/dev/null", platform::CreateMode::kTruncate,
                              file);
    OutputStream out = output_to_file(system, std::move(file));
    stream_default_layout(out, style, text, *decoder);
    if (!close_output(out)) state.SkipWithError("could not write /dev/null");
  }
  finish(state, text);
}

void paths_and_bodies(benchmark::internal::Benchmark* b) {
  for (int kind : {1, 0, 2}) {
    for (DecoderPath path :
         {DecoderPath::kScalar, DecoderPath::kSsse3, DecoderPath::kAvx2}) {
      b->Args({static_cast<int>(path), kind});
    }
  }
  b->ArgNames({"path", "body"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_form_data_text)
    ->Args({0, 1})
    ->Args({0, 0})
    ->ArgNames({"path", "body"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_scan_form_data)->Apply(paths_and_bodies);
BENCHMARK(BM_stream_default_layout)->Apply(paths_and_bodies);

}  // namespace

BENCHMARK_MAIN();
