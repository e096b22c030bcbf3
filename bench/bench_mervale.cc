// Microbenchmarks of the parts whose cost grows with the input: decoding,
// parsing, the reader-file lookup and the template substitution.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
    benchmark::DoNotOptimize(
        best_url_decoder().decode(work.data(), work.size(), &work[0]));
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
};

// The document of `text` with the fields of `data`, as a run makes it.
std::optional<std::string> template_document(const std::string& text,
                                             const std::string& data,
                                             const TemplateOptions& options) {
  return substitute_fields(text,
                           template_fields_from_data(data, best_url_decoder(),
                                                     text, options.field_list),
                           options);
}

const TemplateCase& template_case() {
  static TemplateCase c;
  if (!c.data.empty()) return c;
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
  return c;
}

void BM_apply_template_512_fields(benchmark::State& state) {
  const TemplateCase& c = template_case();
  for (auto _ : state) {
    benchmark::DoNotOptimize(template_document(c.text, c.data, {}));
  }
  state.SetBytesProcessed(state.iterations() * c.text.size());
}
BENCHMARK(BM_apply_template_512_fields)->Unit(benchmark::kMillisecond);

// A stranger's 200,004 fields, e0 to e199999 beside the form's own four
// (a 1.9 MB body), against a 100 KB template of prose in which the form's
// names stand, and numbers such as e12 or e250000 that the stranger's names
// match, some only in part. The stranger's names come in order, or
// shuffled, so that no name shares its beginning with the one before.
struct ManyFieldsCase {
  std::string text;
  std::string data;
};

const ManyFieldsCase& many_fields_case(bool shuffled) {
  static ManyFieldsCase cases[2];
  ManyFieldsCase& c = cases[shuffled];
  if (!c.data.empty()) return c;
  std::vector<int> numbers(200000);
  for (int i = 0; i < 200000; ++i)
    numbers[i] = i;
  if (shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(4));
  std::string& data = c.data;
  data =
      "Form_Name=order&name=Ann&email=ann%40example.org"
      "&comment=Please+reply+by+email.";
  for (int i : numbers) {
    data += "&e" + std::to_string(i) + "=" + std::to_string(i % 10);
  }
  std::mt19937 random(3);
  while (c.text.size() < 100000) {
    c.text += "Dear name, thank you for your order e";
    c.text += std::to_string(random() % 300000);
    c.text += " of the 12th; we reply to email about comment.\r\n";
  }
  return c;
}

void BM_template_200004_fields(benchmark::State& state) {
  const ManyFieldsCase& c = many_fields_case(state.range(1) != 0);
  TemplateOptions options;
  options.html_mode = state.range(0) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(template_document(c.text, c.data, options));
  }
  state.SetBytesProcessed(state.iterations() * c.text.size());
}
BENCHMARK(BM_template_200004_fields)
    ->ArgNames({"html", "shuffled"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The yardstick for the template: 512 plain substring searches over the
// same 1 MiB, one per field name, each to the end of the text.
void BM_512_plain_searches(benchmark::State& state) {
  const TemplateCase& c = template_case();
  const FieldTable table = parse_form_data(c.data);
  std::string_view text(c.text);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (std::size_t i = 0; i < field_count(table); ++i) {
      const std::string_view name = field_name(table, i);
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
