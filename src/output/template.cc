#include "output/template.h"

#include <algorithm>
#include <unordered_set>

#include "output/document.h"
#include "output/name_matcher.h"
#include "output/template_markup.h"

namespace {

// The fields that take part, in data order: not those with an empty name,
// nor with a list those whose name is not on it, nor those whose name the
// text cannot hold.
std::vector<std::uint32_t> fields_taking_part(std::string_view text,
                                              const FieldTable& table,
                                              const TemplateOptions& options) {
  std::unordered_set<std::string_view> listed;
  if (options.field_list) {
    listed.insert(options.field_list->begin(), options.field_list->end());
  }
  // The filter pays where the names outweigh the template.
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < field_count(table); ++i)
    name_bytes += field_name(table, i).size();
  const NameBeginnings beginnings =
      name_bytes > text.size() ? name_beginnings_of(text) : NameBeginnings();
  std::vector<std::uint32_t> fields;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (name.empty() || name.size() > text.size()) continue;
    if (options.field_list && listed.count(name) == 0) continue;
    if (!may_occur(beginnings, name)) continue;
    fields.push_back(static_cast<std::uint32_t>(i));
  }
  return fields;
}

// The text each occurrence puts in: its field's value, escaped in HTML
// mode (once a field). Empty when the document would pass `max_size`.
std::optional<std::vector<std::string>> values_put_in(
    std::string_view text, const std::vector<NameOccurrence>& occurrences,
    const std::vector<std::string_view>& names,
    const std::vector<std::string_view>& values, const TemplateOptions& options,
    std::size_t& size) {
  std::vector<std::string> shown(values.size());
  std::vector<bool> made(values.size(), false);
  size = text.size();
  for (const NameOccurrence& o : occurrences)
    size -= names[o.name].size();
  for (const NameOccurrence& o : occurrences) {
    if (!made[o.name]) {
      made[o.name] = true;
      shown[o.name] = options.html_mode ? html_escape(values[o.name])
                                        : std::string(values[o.name]);
    }
    const std::size_t length = shown[o.name].size();
    if (size > options.max_size || length > options.max_size - size)
      return std::nullopt;
    size += length;
  }
  if (size > options.max_size) return std::nullopt;
  return shown;
}

// The text with each occurrence replaced by what its name puts in.
std::string replaced(std::string_view text,
                     const std::vector<NameOccurrence>& occurrences,
                     const std::vector<std::string_view>& names,
                     const std::vector<std::string>& shown, std::size_t size) {
  std::string document;
  document.reserve(size);
  std::size_t copied = 0;
  for (const NameOccurrence& o : occurrences) {
    document.append(text.substr(copied, o.start - copied));
    document.append(shown[o.name]);
    copied = o.start + names[o.name].size();
  }
  document.append(text.substr(copied));
  return document;
}

}  // namespace

std::optional<std::string> substitute_fields(std::string_view text,
                                             const FieldTable& table,
                                             const TemplateOptions& options) {
  const std::vector<std::uint32_t> fields =
      fields_taking_part(text, table, options);
  std::vector<std::string_view> names, values;
  for (std::uint32_t f : fields) {
    names.push_back(field_name(table, f));
    values.push_back(field_text(table, f));
  }
  const std::vector<NameOccurrence> occurrences =
      names.empty()
          ? std::vector<NameOccurrence>()
          : find_name_occurrences(text, names,
                                  template_name_bytes(text, options.html_mode));
  std::size_t size = 0;
  const std::optional<std::vector<std::string>> shown =
      values_put_in(text, occurrences, names, values, options, size);
  if (!shown) return std::nullopt;
  return replaced(text, occurrences, names, *shown, size);
}

std::size_t template_document_limit(std::size_t template_size,
                                    std::size_t data_size) {
  constexpr std::size_t kBase = std::size_t{64} << 20;
  constexpr std::size_t kFactor = 8;
  const std::size_t inputs = template_size + data_size;
  if (inputs > (SIZE_MAX - kBase) / kFactor) return SIZE_MAX;
  return kBase + kFactor * inputs;
}

TemplateResult apply_template(std::string_view template_bytes,
                              const FieldTable& table, TemplateOptions options,
                              OutputStream& out) {
  // The bytes are read once, into a text of the template's own: the file
  // may change or shrink under the run, and every step after this works on
  // the one text, of one length, that this read gave.
  std::string text(template_bytes);
  text.resize(std::min(text.find('\0'), text.size()));
  std::size_t data_size = 0;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    data_size += field_name(table, i).size() + field_text(table, i).size();
  }
  options.max_size = template_document_limit(text.size(), data_size);
  std::optional<std::string> document = substitute_fields(text, table, options);
  if (!document) return TemplateResult::kTooLarge;
  write_text(out, *document);
  return TemplateResult::kWritten;
}
