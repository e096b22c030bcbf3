#include "output/template.h"

#include <algorithm>
#include <vector>

#include "output/document.h"

std::string replace_all(std::string text, std::string_view name,
                        std::string_view value) {
  std::string_view source(text);
  std::vector<std::size_t> hits;
  for (std::size_t pos = source.find(name); pos != std::string_view::npos;
       pos = source.find(name, pos + name.size())) {
    hits.push_back(pos);
  }
  if (hits.empty())
    return text;
  std::string result;
  result.reserve(text.size() - hits.size() * name.size() +
                 hits.size() * value.size());
  std::size_t copied = 0;
  for (std::size_t pos : hits) {
    result.append(source.substr(copied, pos - copied));
    result.append(value);
    copied = pos + name.size();
  }
  result.append(source.substr(copied));
  return result;
}

std::string substitute_fields(std::string text, const FieldTable& table,
                              bool html_mode) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos)
    text.resize(nul);
  std::vector<FormField> fields = table.fields;
  // Among names of equal length the data order stays, so that the result
  // of equal or overlapping names does not depend on the sort.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const FormField& a, const FormField& b) {
                     return a.name.size() > b.name.size();
                   });
  for (const FormField& field : fields) {
    if (field.name.empty())
      continue;
    std::string_view value = field.value.value_or(std::string_view());
    if (html_mode) {
      text = replace_all(std::move(text), field.name, html_escape(value));
    } else {
      text = replace_all(std::move(text), field.name, value);
    }
  }
  return text;
}

bool apply_template(platform::FileHandle template_file, const FieldTable& table,
                    const RunSettings& settings, OutputStream& out) {
  std::string text;
  bool read = platform::read_to_end(template_file, text);
  platform::close_file(template_file);
  if (!read)
    return false;
  write_text(out,
             substitute_fields(std::move(text), table, settings.html_mode));
  return true;
}
