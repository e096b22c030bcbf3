#include "output/template_fields.h"

#include "formdata/form_pairs.h"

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

bool may_take_part(const FieldFilter& filter, std::string_view name) {
  if (name.empty() || name.size() > filter.template_size) return false;
  if (filter.listed) return filter.listed->count(name) > 0;
  return may_occur(filter.beginnings, name);
}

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

TemplateFields template_fields_from_data(
    std::string_view data_text, const UrlDecoder& decoder,
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list) {
  const FieldFilter filter = field_filter(text, field_list, data_text.size());
  TemplateFields fields;
  std::vector<char> name_bytes, value_bytes;
  const char* p = data_text.data();
  const char* const end = p + data_text.size();
  while (p < end) {
    // Empty pairs take no part, and a body of nothing but '&' is all
    // of them.
    if (*p == '&') {
      ++p;
      continue;
    }
    const PairSpans pair = classify_pair(p, end);
    const char* const next = pair.end;
    const std::size_t raw = static_cast<std::size_t>(pair.name_end - p);
    // Most names hold nothing to decode, and are their raw bytes.
    bool plain = true;
    for (const char* c = p; c < pair.name_end; ++c)
      plain = plain && *c != '%' && *c != '+';
    std::string_view name(p, field_length(p, raw));
    if (!plain) {
      if (raw > name_bytes.size()) name_bytes.resize(raw);
      const std::size_t name_length = decoder.decode(p, raw, name_bytes.data());
      name = std::string_view(name_bytes.data(),
                              field_length(name_bytes.data(), name_length));
    }
    if (may_take_part(filter, name)) {
      std::string_view value;
      if (pair.value) {
        const std::size_t value_raw =
            static_cast<std::size_t>(pair.value_end - pair.value);
        if (value_raw > value_bytes.size()) value_bytes.resize(value_raw);
        const std::size_t value_length =
            decoder.decode(pair.value, value_raw, value_bytes.data());
        value = std::string_view(
            value_bytes.data(), field_length(value_bytes.data(), value_length));
      }
      add_field_value(fields, name, value);
    }
    p = next < end ? next + 1 : end;
  }
  add_absent_listed_fields(fields, field_list);
  return fields;
}
