// The form bodies the benchmarks measure, built the same way everywhere so
// that their figures compare.
#ifndef MERVALE_BENCH_BODIES_H_
#define MERVALE_BENCH_BODIES_H_

#include <cstddef>
#include <random>
#include <string>

namespace bench_bodies {

inline constexpr std::size_t kBodySize = 64u << 20;
inline constexpr std::size_t kFields = 100000;

// kBodySize bytes in fields "fieldN=VALUE" of about kBodySize / kFields
// bytes each; `add_to_value(body)` adds a piece of the current value, and is
// called until the value holds at least `until` bytes.
template <typename AddToValue>
std::string make_fields_body(std::size_t until, AddToValue add_to_value) {
  std::string body;
  body.reserve(kBodySize + kBodySize / kFields);
  for (std::size_t i = 0; body.size() < kBodySize; ++i) {
    if (i > 0) body += '&';
    body += "field" + std::to_string(i) + "=";
    const std::size_t start = body.size();
    while (body.size() - start < until)
      add_to_value(body);
  }
  return body;
}

// Text typed with punctuation and accents: an escape every 9 bytes and a
// '+' every 7, in 100,000 fields.
inline std::string make_dense_body() {
  const char* const escapes[] = {"%2C", "%C3", "%A9", "%3F", "%0D",
                                 "%0A", "%26", "%3d", "%e9"};
  std::mt19937 random(9);
  return make_fields_body(kBodySize / kFields, [&](std::string& body) {
    const std::size_t at = body.size();
    if (at % 9 == 0) {
      body += escapes[random() % 9];
    } else if (at % 7 == 0) {
      body += '+';
    } else {
      body += static_cast<char>('a' + random() % 26);
    }
  });
}

// Words joined by '+', an escape after one word in six, in 100,000 fields
// (the body bench/compare converts).
inline std::string make_sparse_body() {
  std::mt19937 random(1);
  const char* const escapes[] = {"%2C", "%0D%0A", "%26", "%C3%A9", "%3F"};
  return make_fields_body(kBodySize / kFields - 12, [&](std::string& body) {
    const std::size_t letters = 3 + random() % 8;
    for (std::size_t k = 0; k < letters; ++k) {
      body += static_cast<char>('a' + random() % 26);
    }
    body += random() % 6 == 0 ? escapes[random() % 5] : "+";
  });
}

// Many short fields: 200,004 pairs "eN=v".
inline std::string make_short_fields_body() {
  std::string body;
  for (int i = 0; i < 200004; ++i) {
    if (i > 0) body += '&';
    body += "e" + std::to_string(i) + "=v";
  }
  return body;
}

}  // namespace bench_bodies

#endif  // MERVALE_BENCH_BODIES_H_
