// Microbenchmarks of the parts whose cost grows with the input: decoding,
// parsing, the reader-file lookup and the template substitution.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "formdata/form_data.h"
#include "output/template.h"
#include "platform/platform.h"
#include "readerfile/reader_file.h"

namespace {

// A form body of about `size` bytes in 100,000 fields of text as people
// type it: words joined by '+', and now and then an escape for
// punctuation, a line break or a non-ASCII letter.
std::string make_body(std::size_t size) {
  std::mt19937 random(1);
  const char* const escapes[] = {"%2C", "%0D%0A", "%26", "%C3%A9", "%3F"};
  const std::size_t fields = 100000;
  const std::size_t per_field = size / fields;
  std::string body;
  body.reserve(size + per_field);
  for (std::size_t i = 0; body.size() < size; ++i) {
    if (i > 0) body += '&';
    body += "field" + std::to_string(i % fields) + "=";
    const std::size_t start = body.size();
    while (body.size() - start < per_field - 12) {
      std::size_t letters = 3 + random() % 8;
      for (std::size_t k = 0; k < letters; ++k) {
        body += static_cast<char>('a' + random() % 26);
      }
      body += random() % 6 == 0 ? escapes[random() % 5] : "+";
    }
  }
  return body;
}

const std::string& body_64mib() {
  static const std::string body = make_body(64u << 20);
  return body;
}

void BM_url_decode(benchmark::State& state) {
  const std::string& body = body_64mib();
  std::string work;
  for (auto _ : state) {
    state.PauseTiming();
    work = body;
    state.ResumeTiming();
    benchmark::DoNotOptimize(url_decode(work.data(), work.size(), &work[0]));
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_url_decode)->Unit(benchmark::kMillisecond);

void BM_parse_form_data(benchmark::State& state) {
  const std::string& body = body_64mib();
  for (auto _ : state) {
    FieldTable table = parse_form_data(body);
    benchmark::DoNotOptimize(table.fields.data());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_parse_form_data)->Unit(benchmark::kMillisecond);

void BM_lookup_key(benchmark::State& state) {
  const std::string path =
      "/tmp/mervale-bench-" + std::to_string(getpid()) + ".mvr";
  {
    std::ofstream out(path, std::ios::binary);
    std::string line(99, 'x');
    line += '\n';
    for (std::size_t n = 0; n < (100u << 20); n += line.size())
      out << line;
    out << "READER: viewer\n";
  }
  std::size_t size = 0;
  for (auto _ : state) {
    std::string value;
    if (lookup_key(platform::system_platform(), path, "READER", value) !=
        LookupResult::KEY_FOUND) {
      state.SkipWithError("key not found");
    }
    size = (100u << 20) + 15;
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_lookup_key)->Unit(benchmark::kMillisecond);

// A 1 MiB template of prose in which 512 field names stand, each a few
// times, and the 512 fields that fill it.
struct TemplateCase {
  std::string text;
  std::string data;
  FieldTable table;
};

const TemplateCase& template_case() {
  static TemplateCase c;
  if (!c.table.fields.empty()) return c;
  std::mt19937 random(2);
  for (int i = 0; i < 512; ++i) {
    if (i > 0) c.data += '&';
    c.data += "FIELD_" + std::to_string(i) + "_NAME=value+number+" +
              std::to_string(i);
  }
  while (c.text.size() < (1u << 20)) {
    c.text += "Dear customer, thank you for your order of ";
    c.text += "FIELD_" + std::to_string(random() % 512) + "_NAME";
    c.text += ". It will be shipped soon.\r\n";
  }
  c.table = parse_form_data(c.data);
  return c;
}

void BM_replace_all(benchmark::State& state) {
  const TemplateCase& c = template_case();
  for (auto _ : state) {
    benchmark::DoNotOptimize(replace_all(c.text, "FIELD_7_NAME", "seven"));
  }
  state.SetBytesProcessed(state.iterations() * c.text.size());
}
BENCHMARK(BM_replace_all)->Unit(benchmark::kMicrosecond);

void BM_apply_template_512_fields(benchmark::State& state) {
  const TemplateCase& c = template_case();
  for (auto _ : state) {
    benchmark::DoNotOptimize(substitute_fields(c.text, c.table, false));
  }
  state.SetBytesProcessed(state.iterations() * c.text.size());
}
BENCHMARK(BM_apply_template_512_fields)->Unit(benchmark::kMillisecond);

// The yardstick for the template: 512 plain substring searches over the
// same 1 MiB, one per field name, each to the end of the text.
void BM_512_plain_searches(benchmark::State& state) {
  const TemplateCase& c = template_case();
  std::string_view text(c.text);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t i = 0; i < field_count(c.table); ++i) {
      const std::string_view name = field_name(c.table, i);
      for (std::size_t pos = text.find(name); pos != std::string_view::npos;
           pos = text.find(name, pos + name.size())) {
        ++hits;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(state.iterations() * c.text.size());
}
BENCHMARK(BM_512_plain_searches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
