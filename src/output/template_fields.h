// The fields that a template's document is made of, and the choice of the
// pairs of a submission that can take part in it.
#ifndef MERVALE_OUTPUT_TEMPLATE_FIELDS_H_
#define MERVALE_OUTPUT_TEMPLATE_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formdata/url_decode.h"
#include "output/name_matcher.h"

// The fields a template's document is made of, each name once, in the
// order of its first pair: all the values of the pairs of that name in data
// order, joined by ", " (an absent value counting as the empty text), as
// decoded. With a field list, the names on it that no pair has follow,
// with the empty text: the template shows that the sender left them out.
struct TemplateFields {
  std::vector<std::string> names;
  std::vector<std::string> values;
  // Where each name stands in `names`.
  std::unordered_map<std::string, std::uint32_t> index;
};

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
    std::size_t data_size);
// With `readable`, eight bytes from the name's start may be read, whatever
// its length.
inline bool may_take_part(const FieldFilter& filter, std::string_view name,
                          bool readable = false) {
  if (name.empty() || name.size() > filter.template_size) return false;
  if (filter.listed) return filter.listed->count(name) > 0;
  return readable ? may_occur_at(filter.beginnings, name)
                  : may_occur(filter.beginnings, name);
}

// Adds one pair's value under its name (decoded and trimmed).
void add_field_value(TemplateFields& fields, std::string_view name,
                     std::string_view value);
// Adds the listed names that no pair had, with the empty text.
void add_absent_listed_fields(
    TemplateFields& fields,
    const std::optional<std::vector<std::string>>& field_list);

// The fields that can take part in the template `text`, read from the data
// text (form_data_text of a submission) as parse_form_data splits and
// decodes it, in one pass that decodes only names, and decodes and keeps
// only the pairs that can take part (may_take_part). Costs no more memory than
// those pairs, whatever the data's size.
TemplateFields template_fields_from_data(
    std::string_view data_text, const UrlDecoder& decoder,
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list);

#endif  // MERVALE_OUTPUT_TEMPLATE_FIELDS_H_
