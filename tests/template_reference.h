// The template rules read literally, on the field table: the oracle that
// the template path is checked against by the fuzz target and the
// differential test. Slow on purpose: every name is tried at every
// position.
#ifndef MERVALE_TESTS_TEMPLATE_REFERENCE_H_
#define MERVALE_TESTS_TEMPLATE_REFERENCE_H_

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.h"
#include "formdata/form_data.h"
#include "output/document.h"
#include "output/template.h"
#include "output/template_markup.h"

// What the text `put` becomes at byte `at` of a template whose URL list
// values are `lists`: inside one, the bytes that would start another URL
// (white space, and commas where commas separate) percent-encoded.
inline std::string reference_put_at(const std::string& put,
                                    const std::vector<UrlListValue>& lists,
                                    std::size_t at) {
  for (const UrlListValue& list : lists) {
    if (at < list.from || at >= list.to) continue;
    std::string kept;
    for (const char c : put) {
      if (std::string_view(" \t\n\f\r").find(c) != std::string_view::npos ||
          (list.commas && c == ',')) {
        static const char kHex[] = "0123456789ABCDEF";
        kept += {'%', kHex[c >> 4], kHex[c & 15]};
      } else {
        kept += c;
      }
    }
    return kept;
  }
  return put;
}

// Each name that takes part once, in the order of its first field, with
// its values joined by ", "; with a list, the listed names no field has
// behind them, with the empty text. Names take their occurrences longest
// first (equal lengths in that order), each every occurrence left to right
// that covers only bytes still free.
inline std::optional<std::string> reference_document(
    const std::string& text, const FieldTable& table,
    const TemplateOptions& options) {
  std::vector<std::string> names, values;
  auto add = [&](const std::string& name, const std::string& value) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) {
      names.push_back(name);
      values.push_back(value);
    } else {
      values[at - names.begin()] += ", " + value;
    }
  };
  const auto listed = [&options](const std::string& name) {
    return std::find(options.field_list->begin(), options.field_list->end(),
                     name) != options.field_list->end();
  };
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string name(field_name(table, i));
    if (name.empty() || (options.field_list && !listed(name))) continue;
    add(name, std::string(field_text(table, i)));
  }
  if (options.field_list) {
    for (const std::string& name : *options.field_list) {
      if (!name.empty() &&
          std::find(names.begin(), names.end(), name) == names.end()) {
        add(name, "");
      }
    }
  }
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&names](std::size_t a, std::size_t b) {
                     return names[a].size() > names[b].size();
                   });
  const TemplateMarks marks = template_marks(text, options.html_mode);
  std::vector<bool> free_bytes = marks.name_bytes;
  std::vector<std::size_t> name_at(text.size(), SIZE_MAX);
  for (std::size_t f : order) {
    const std::string& name = names[f];
    for (std::size_t s = 0; s + name.size() <= text.size();) {
      bool fits = text.compare(s, name.size(), name) == 0;
      for (std::size_t k = s; fits && k < s + name.size(); ++k)
        fits = free_bytes[k];
      if (!fits) {
        ++s;
        continue;
      }
      for (std::size_t k = s; k < s + name.size(); ++k)
        free_bytes[k] = false;
      name_at[s] = f;
      s += name.size();
    }
  }
  std::string out;
  for (std::size_t k = 0; k < text.size();) {
    if (name_at[k] == SIZE_MAX) {
      out += text[k++];
      continue;
    }
    const std::string& value = values[name_at[k]];
    const std::string put = options.html_mode
                                ? html_escape(value)
                                : shown_text(value, LineBreaks::kKept);
    out += reference_put_at(put, marks.url_lists, k);
    k += names[name_at[k]].size();
  }
  if (out.size() > options.max_size) return std::nullopt;
  return out;
}

#endif  // MERVALE_TESTS_TEMPLATE_REFERENCE_H_
