#include "output/template.h"

#include <algorithm>

#include "common/shown_text.h"
#include "output/document.h"
#include "output/name_matcher.h"
#include "output/template_markup.h"

namespace {

// What each name puts in: its values, escaped in HTML mode, or else with
// control characters shown as in every plain document (line breaks stay
// as typed); made once a name, for the names that occur. Nothing when the
// document would pass `max_size`; else `size` is the document's.
std::optional<std::vector<std::string>> values_put_in(
    std::string_view text, const std::vector<NameOccurrence>& occurrences,
    const TemplateFields& fields, const TemplateOptions& options,
    std::size_t& size) {
  std::vector<std::string> shown(fields.names.size());
  std::vector<bool> made(fields.names.size(), false);
  size = text.size();
  for (const NameOccurrence& o : occurrences)
    size -= fields.names[o.name].size();
  for (const NameOccurrence& o : occurrences) {
    if (!made[o.name]) {
      made[o.name] = true;
      const std::string& value = fields.values[o.name];
      shown[o.name] = options.html_mode ? html_escape(value)
                                        : shown_text(value, LineBreaks::kKept);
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
                     const TemplateFields& fields,
                     const std::vector<std::string>& shown, std::size_t size) {
  std::string document;
  document.reserve(size);
  std::size_t copied = 0;
  for (const NameOccurrence& o : occurrences) {
    document.append(text.substr(copied, o.start - copied));
    document.append(shown[o.name]);
    copied = o.start + fields.names[o.name].size();
  }
  document.append(text.substr(copied));
  return document;
}

}  // namespace

std::optional<std::string> substitute_fields(std::string_view text,
                                             const TemplateFields& fields,
                                             const TemplateOptions& options) {
  std::vector<std::string_view> names(fields.names.begin(), fields.names.end());
  const std::vector<NameOccurrence> occurrences =
      names.empty()
          ? std::vector<NameOccurrence>()
          : find_name_occurrences(text, names,
                                  template_name_bytes(text, options.html_mode));
  std::size_t size = 0;
  const std::optional<std::vector<std::string>> shown =
      values_put_in(text, occurrences, fields, options, size);
  if (!shown) return std::nullopt;
  return replaced(text, occurrences, fields, *shown, size);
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
                              std::string_view data_text,
                              const UrlDecoder& decoder,
                              TemplateOptions options, OutputStream& out) {
  // The bytes are read once, into a text of the template's own: the file
  // may change or shrink under the run, and every step after this works on
  // the one text, of one length, that this read gave.
  std::string text(template_bytes);
  text.resize(std::min(text.find('\0'), text.size()));
  options.max_size = template_document_limit(text.size(), data_text.size());
  const TemplateFields fields =
      template_fields_from_data(data_text, decoder, text, options.field_list);
  std::optional<std::string> document =
      substitute_fields(text, fields, options);
  if (!document) return TemplateResult::kTooLarge;
  write_text(out, *document);
  return TemplateResult::kWritten;
}
