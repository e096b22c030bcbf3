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
#include <vector>

#include "formdata/url_decode.h"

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

// The fields that can take part in the template `text`, read from the data
// text (form_data_text of a submission) as parse_form_data splits and
// decodes it, in one pass that decodes only names, and decodes and keeps
// only the pairs that can take part: with a field list, those whose name is
// on it; without, those whose name may occur in the template (a filter of
// its substrings, name_matcher.h). Never a pair with an empty name, or one
// longer than the template. Costs no more memory than those pairs, whatever
// the data's size.
TemplateFields template_fields_from_data(
    std::string_view data_text, const UrlDecoder& decoder,
    std::string_view text,
    const std::optional<std::vector<std::string>>& field_list);

#endif  // MERVALE_OUTPUT_TEMPLATE_FIELDS_H_
