#include "output/template_fields.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "common/blocks16.h"
#include "formdata/form_pairs.h"
#include "output/name_matcher.h"

namespace {

// Which pairs can take part in a template's document: with a field list,
// those whose name is on it; without, those whose name may occur in the
// template. Never a pair with an empty name, or a name longer than the
// template. Holds views into the template options' list.
struct FieldFilter {
  std::size_t template_size = 0;
  std::optional<std::unordered_set<std::string_view>> listed;
  NameBeginnings beginnings;
};

// The filter for the template `text` and a submission of `data_size`
// bytes.
FieldFilter field_filter(
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list,
    std::size_t data_size) {
  FieldFilter filter;
  filter.template_size = text.size();
  if (field_list) {
    filter.listed.emplace();
    filter.listed->insert(field_list->begin(), field_list->end());
  } else if (data_size > text.size()) {
    // The filter pays where the names may outweigh the template.
    filter.beginnings = name_beginnings_of(text);
  }
  return filter;
}

// Adds one pair's value under its name (decoded and trimmed).
void add_field_value(TemplateFields& fields, std::string_view name,
                     std::string_view value) {
  const auto [at, added] = fields.index.emplace(
      std::string(name), static_cast<std::uint32_t>(fields.names.size()));
  if (added) {
    fields.names.emplace_back(name);
    fields.values.emplace_back(value);
    return;
  }
  std::string& joined = fields.values[at->second];
  joined += ", ";
  joined += value;
}

// Adds the listed names that no pair had, with the empty text.
void add_absent_listed_fields(
    TemplateFields& fields,
    const std::optional<std::vector<std::string>>& field_list) {
  if (!field_list) return;
  for (const std::string& name : *field_list) {
    if (!name.empty() && fields.index.count(name) == 0) {
      fields.index.emplace(name,
                           static_cast<std::uint32_t>(fields.names.size()));
      fields.names.push_back(name);
      fields.values.emplace_back();
    }
  }
}

// With `readable`, eight bytes from the name's start may be read, whatever
// its length.
bool may_take_part(const FieldFilter& filter, std::string_view name,
                   bool readable = false) {
  if (name.empty() || name.size() > filter.template_size) return false;
  if (filter.listed) return filter.listed->count(name) > 0;
  return readable ? may_occur_at(filter.beginnings, name)
                  : may_occur(filter.beginnings, name);
}

// Whether the `length` bytes at `raw` hold a '+'; eight bytes from `raw`
// may be read.
bool holds_plus(const char* raw, std::size_t length) {
  if (length <= 8) {
    // One word: a byte of it is '+' where the word xor "++++++++" has a
    // zero byte; the bytes past `length` are masked to zero, which is not.
    std::uint64_t word;
    std::memcpy(&word, raw, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    if (length < 8) word &= (std::uint64_t{1} << (8 * length)) - 1;
    const std::uint64_t x = word ^ 0x2B2B2B2B2B2B2B2Bu;
    return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
  }
  return std::memchr(raw, '+', length) != nullptr;
}

// The decoded bytes of a plain name or value (raw, escapes and trailing
// spaces already off): the raw bytes themselves unless they hold a '+',
// else what the decoder makes of them, in `scratch`. Eight bytes from
// `raw` may be read.
std::string_view plain_text(const char* raw, std::size_t length,
                            const UrlDecoder& decoder,
                            std::vector<char>& scratch) {
  if (!holds_plus(raw, length)) return std::string_view(raw, length);
  // Eight bytes more, so that may_occur_at may read from it too.
  if (length + 8 > scratch.size()) scratch.resize(length + 8);
  return std::string_view(scratch.data(),
                          decoder.decode(raw, length, scratch.data()));
}

// The decoded bytes of a raw name or value, in `scratch`, up to a decoded
// NUL and without trailing spaces.
std::string_view decoded_text(const char* raw, const char* raw_end,
                              const UrlDecoder& decoder,
                              std::vector<char>& scratch) {
  const std::size_t length = static_cast<std::size_t>(raw_end - raw);
  if (length == 0) return std::string_view();
  if (length > scratch.size()) scratch.resize(length);
  const std::size_t decoded = decoder.decode(raw, length, scratch.data());
  return std::string_view(scratch.data(),
                          field_length(scratch.data(), decoded));
}

// The first byte at or after `p` that is not a '&', or `end`.
const char* past_ampersands(const char* p, const char* end) {
#ifdef MERVALE_BLOCKS16
  for (; end - p >= 16; p += 16) {
    const unsigned others = ~bytes_equal16(load16(p), '&') & 0xFFFFu;
    if (others != 0) return p + lowest_bit(others);
  }
#endif
  while (p < end && *p == '&')
    ++p;
  return p;
}

}  // namespace

TemplateFields template_fields_from_data(
    std::string_view data_text, const UrlDecoder& decoder,
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list) {
  const FieldFilter filter = field_filter(text, field_list, data_text.size());
  TemplateFields fields;
  std::vector<char> name_bytes, value_bytes;
  // A plain pair's name lies in the window that take_plain_pairs reads,
  // so eight bytes from its start may be read, and so may those of a copy.
  const auto take_plain = [&](const PlainPair& pair) {
    // An empty pair goes back to the loop below, which passes over a run
    // of them faster.
    if (pair.name_length == 0) return false;
    const std::string_view name =
        plain_text(pair.name, pair.name_length, decoder, name_bytes);
    if (may_take_part(filter, name, true)) {
      add_field_value(fields, name,
                      pair.value ? plain_text(pair.value, pair.value_length,
                                              decoder, value_bytes)
                                 : std::string_view());
    }
    return true;
  };
  const char* p = data_text.data();
  const char* const end = p + data_text.size();
  while (p < end) {
    // Empty pairs take no part, and a body of nothing but '&' is all
    // of them.
    if (*p == '&') {
      p = past_ampersands(p, end);
      continue;
    }
    // Runs of short pairs without escapes a window at a time; then one
    // pair the general way.
    p = take_plain_pairs(
        p, end, [](const char*) { return std::uint64_t{0}; }, take_plain);
    if (p >= end || *p == '&') continue;
    const PairSpans pair = classify_pair(p, end);
    const std::string_view name =
        decoded_text(p, pair.name_end, decoder, name_bytes);
    if (may_take_part(filter, name)) {
      add_field_value(fields, name,
                      pair.value ? decoded_text(pair.value, pair.value_end,
                                                decoder, value_bytes)
                                 : std::string_view());
    }
    p = pair.end < end ? pair.end + 1 : end;
  }
  add_absent_listed_fields(fields, field_list);
  return fields;
}
