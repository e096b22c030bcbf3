#include "output/template.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "output/document.h"

namespace {

// replace_all with a bound: returns false, leaving `text` alone, when the
// result would be longer than `max_size`.
bool replace_bounded(std::string& text, std::string_view name,
                     std::string_view value, std::size_t max_size) {
  std::string_view source(text);
  std::size_t pos = source.find(name);
  if (pos == std::string_view::npos) return true;
  // One search, building as it goes: the result starts with room for a few
  // replacements and grows like any string.
  std::string result;
  std::size_t guess = text.size();
  if (value.size() > name.size()) guess += 16 * (value.size() - name.size());
  result.reserve(std::min(guess, max_size));
  std::size_t copied = 0;
  for (; pos != std::string_view::npos;
       pos = source.find(name, pos + name.size())) {
    result.append(source.substr(copied, pos - copied));
    result.append(value);
    copied = pos + name.size();
    if (result.size() > max_size) return false;
  }
  result.append(source.substr(copied));
  if (result.size() > max_size) return false;
  text = std::move(result);
  return true;
}

}  // namespace

std::string replace_all(std::string text, std::string_view name,
                        std::string_view value) {
  replace_bounded(text, name, value, std::string::npos);
  return text;
}

std::optional<std::string> substitute_fields(std::string text,
                                             const FieldTable& table,
                                             bool html_mode,
                                             std::size_t max_size) {
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  std::vector<std::size_t> order(field_count(table));
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Among names of equal length the data order stays, so that the result
  // of equal or overlapping names does not depend on the sort.
  std::stable_sort(
      order.begin(), order.end(), [&table](std::size_t a, std::size_t b) {
        return field_name(table, a).size() > field_name(table, b).size();
      });
  for (std::size_t i : order) {
    const std::string_view name = field_name(table, i);
    if (name.empty()) continue;
    std::string_view value = field_text(table, i);
    bool fits = html_mode
                    ? replace_bounded(text, name, html_escape(value), max_size)
                    : replace_bounded(text, name, value, max_size);
    if (!fits) return std::nullopt;
  }
  return text;
}

std::size_t template_document_limit(std::size_t template_size,
                                    std::size_t data_size) {
  constexpr std::size_t kBase = std::size_t{64} << 20;
  constexpr std::size_t kFactor = 8;
  const std::size_t inputs = template_size + data_size;
  if (inputs > (SIZE_MAX - kBase) / kFactor) return SIZE_MAX;
  return kBase + kFactor * inputs;
}

TemplateResult apply_template(std::string_view template_text,
                              const FieldTable& table, bool html_mode,
                              OutputStream& out) {
  const std::size_t limit =
      template_document_limit(template_text.size(), table.text.size());
  std::optional<std::string> document =
      substitute_fields(std::string(template_text), table, html_mode, limit);
  if (!document) return TemplateResult::kTooLarge;
  write_text(out, *document);
  return TemplateResult::kWritten;
}
