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

#include "bodies.h"
#include "decoder_paths.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/document.h"
#include "output/output_stream.h"
#include "platform/platform.h"

namespace {

using bench_bodies::make_dense_body;
using bench_bodies::make_short_fields_body;
using bench_bodies::make_sparse_body;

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

void BM_write_default_layout(benchmark::State& state) {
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
    write_default_layout(out, style, text, *decoder);
    if (!close_output(out)) state.SkipWithError("could not write /dev/null");
  }
  finish(state, text);
}

void paths_and_bodies(benchmark::internal::Benchmark* b) {
  for (int kind : {1, 0, 2}) {
    for (DecoderPath path : kDecoderPaths) {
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
BENCHMARK(BM_write_default_layout)->Apply(paths_and_bodies);

}  // namespace

BENCHMARK_MAIN();
