#include "output/template_fields.h"

#include <cstdint>
#include <cstring>
#include <unordered_set>

#include "common/blocks16.h"
#include "formdata/form_pairs.h"
#include "output/name_matcher.h"

namespace {

// Which pairs can take part in a template's document, by kind of filter;
// each says whether a name (decoded and trimmed) can, and never lets an
// empty name through, or one longer than the template. With `readable`,
// eight bytes from the name's start may be read, whatever its length.
// `may_pass` is a first test of a plain name, of which those eight bytes
// may be read: it may let more names through, never fewer.

// With a field list: the names on it.
struct ListedNames {
  std::size_t template_size;
  const std::unordered_set<std::string_view>* listed;
  bool operator()(std::string_view name, bool) const {
    return name.size() - 1 < template_size && listed->count(name) > 0;
  }
  bool may_pass(std::string_view name) const { return (*this)(name, true); }
};

// Without: those the template may hold, by the filter of its substrings.
struct NamesInTemplate {
  std::size_t template_size;
  NameFilter filter;
  bool operator()(std::string_view name, bool readable) const {
    if (name.size() - 1 >= template_size) return false;
    return readable ? may_occur_at(filter, name) : may_occur(filter, name);
  }
  // The filter alone, the one test that turns most names away.
  bool may_pass(std::string_view name) const {
    return may_occur_at(filter, name);
  }
};

// Without, on data no larger than the template, where the filter would not
// pay: every name that fits.
struct NamesThatFit {
  std::size_t template_size;
  bool operator()(std::string_view name, bool) const {
    return name.size() - 1 < template_size;
  }
  bool may_pass(std::string_view name) const { return (*this)(name, true); }
};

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

// The decoded bytes of a plain name or value (raw, escapes and trailing
// spaces already off): the raw bytes themselves unless they hold a '+',
// else what the decoder makes of them, in `scratch`. Sixteen bytes from
// `raw` may be read (the window way's reach).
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

// The fields of the pairs of `data_text` that `can_take_part` lets
// through, added to `fields`.
template <typename Filter>
void add_fields_from_data(std::string_view data_text, const UrlDecoder& decoder,
                          const Filter can_take_part, TemplateFields& fields) {
  std::vector<char> name_bytes, value_bytes;
  // The plain pairs whose names got through the first test, decoded,
  // tested in full and added once the window way has stopped, so that its
  // loop calls nothing; a full block stops it, and it goes on from there.
  constexpr std::size_t kMostPassed = 64;
  PlainPair passed[kMostPassed];
  std::size_t passed_count = 0;
  // A plain pair's name lies in the window that take_plain_names reads,
  // so eight bytes from its start may be read, and so may those of a copy.
  // A name with a '+' is tested only once decoded, in add_passed.
  const auto judge = [&](const char* name, std::size_t length, bool plus) {
    // An empty pair goes back to the loop below, which passes over a run
    // of them faster.
    if (length == 0) return PlainName::kStop;
    if (!plus && !can_take_part.may_pass(std::string_view(name, length)))
      return PlainName::kPass;
    return passed_count < kMostPassed ? PlainName::kKeep : PlainName::kStop;
  };
  const auto keep = [&](const PlainPair& pair) {
    passed[passed_count++] = pair;
  };
  const auto add_passed = [&] {
    for (std::size_t i = 0; i < passed_count; ++i) {
      const PlainPair& pair = passed[i];
      const std::string_view name =
          plain_text(pair.name, pair.name_length, decoder, name_bytes);
      if (!can_take_part(name, true)) continue;
      add_field_value(fields, name,
                      pair.value ? plain_text(pair.value, pair.value_length,
                                              decoder, value_bytes)
                                 : std::string_view());
    }
    passed_count = 0;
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
    p = take_plain_names(
        p, end, [](const char*) { return std::uint64_t{0}; }, judge, keep);
    const bool full = passed_count == kMostPassed;
    add_passed();
    if (full || p >= end || *p == '&') continue;
    const PairSpans pair = classify_pair(p, end);
    const std::string_view name =
        decoded_text(p, pair.name_end, decoder, name_bytes);
    if (can_take_part(name, false)) {
      add_field_value(fields, name,
                      pair.value ? decoded_text(pair.value, pair.value_end,
                                                decoder, value_bytes)
                                 : std::string_view());
    }
    p = pair.end < end ? pair.end + 1 : end;
  }
}

}  // namespace

TemplateFields template_fields_from_data(
    std::string_view data_text, const UrlDecoder& decoder,
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list) {
  TemplateFields fields;
  if (field_list) {
    const std::unordered_set<std::string_view> listed(field_list->begin(),
                                                      field_list->end());
    add_fields_from_data(data_text, decoder, ListedNames{text.size(), &listed},
                         fields);
  } else if (data_text.size() > text.size()) {
    // The filter pays where the names may outweigh the template.
    const NameBeginnings beginnings = name_beginnings_of(text);
    add_fields_from_data(data_text, decoder,
                         NamesInTemplate{text.size(), name_filter(beginnings)},
                         fields);
  } else {
    add_fields_from_data(data_text, decoder, NamesThatFit{text.size()}, fields);
  }
  add_absent_listed_fields(fields, field_list);
  return fields;
}
