#include "formdata/form_scan.h"

#include <cstring>

namespace {

constexpr std::string_view kFormName = "Form_Name";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// True when the raw name [name, name_end) decodes to "Form_Name" followed
// by nothing but spaces. Decodes a little at a time and stops at the first
// byte that can't match.
bool names_the_form(const char* name, const char* name_end,
                    const UrlDecoder& decoder) {
  char decoded[16];
  std::size_t seen = 0;
  while (name < name_end) {
    const PairDecode piece =
        decoder.decode_pair(name, name_end, decoded, sizeof decoded);
    for (std::size_t i = 0; i < piece.length; ++i, ++seen) {
      const char expected = seen < kFormName.size() ? kFormName[seen] : ' ';
      if (decoded[i] != expected) return false;
    }
    name = piece.stop;
  }
  return seen >= kFormName.size();
}

}  // namespace

PairName scan_pair_name(const char* pair, const char* end) {
  const char* p = pair;
  while (p < end) {
    const char c = *p;
    if (c == '&') break;
    if (c == '=') return {p, PairName::Ends::kValue, p + 1};
    if (c == '%' && end - p >= 3 && is_hex_digit(p[1]) && is_hex_digit(p[2])) {
      const int byte = 16 * hex_value(p[1]) + hex_value(p[2]);
      if (byte == '=') return {p, PairName::Ends::kValue, p + 3};
      if (byte == 0) return {p, PairName::Ends::kCut, nullptr};
      p += 3;
      continue;
    }
    ++p;
  }
  return {p, PairName::Ends::kNoValue, nullptr};
}

const char* pair_end(const char* from, const char* end) {
  if (from == end) return end;
  const void* amp =
      std::memchr(from, '&', static_cast<std::size_t>(end - from));
  return amp == nullptr ? end : static_cast<const char*>(amp);
}

std::optional<std::string> find_form_name(std::string_view data,
                                          const UrlDecoder& decoder) {
  const char* const end = data.data() + data.size();
  bool found = false;
  // The raw value of the last Form_Name pair; decoded only at the end.
  const char* value = nullptr;
  const char* value_end = nullptr;
  const char* pair = data.data();
  while (true) {
    const char* next = nullptr;
    if (pair < end && (*pair == 'F' || *pair == '%')) {
      const PairName name = scan_pair_name(pair, end);
      if (names_the_form(pair, name.name_end, decoder)) {
        found = true;
        value = nullptr;
        if (name.ends == PairName::Ends::kValue) {
          value = name.value;
          value_end = pair_end(value, end);
          next = value_end;
        }
      }
      if (next == nullptr) next = pair_end(name.name_end, end);
    } else {
      next = pair_end(pair, end);
    }
    if (next == end) break;
    pair = next + 1;
  }
  if (!found) return std::nullopt;
  std::string text;
  if (value != nullptr) {
    text.resize(static_cast<std::size_t>(value_end - value));
    text.resize(decoder.decode(value, text.size(), &text[0]));
    // A decoded NUL ends the value; trailing spaces go.
    text.resize(std::strlen(text.c_str()));
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
  }
  return text;
}
