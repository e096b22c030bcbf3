#include "output/template.h"

#include <algorithm>
#include <utility>

#include "common/shown_text.h"
#include "output/document.h"
#include "output/name_matcher.h"
#include "output/template_markup.h"

namespace {

// What each name puts in: its values, escaped in HTML mode, or else with
// control characters shown as in every plain document (line breaks stay
// as typed); made once a name, for the names that occur.
struct ValuesPutIn {
  std::vector<std::string> shown;
  // The occurrences, in order, that put in something else than their
  // name's `shown` (a value inside a URL list): their index, and what.
  std::vector<std::pair<std::size_t, std::string>> own;
  std::size_t size = 0;  // the document's
};

// An escaped value put into a URL of a list: its white space, and its
// commas where commas separate the list's URLs, percent-encoded, so that
// it stays within the URL it stands in and starts none of its own (on a
// host the sender would name).
std::string kept_in_its_url(std::string_view escaped, bool commas) {
  std::string kept;
  kept.reserve(escaped.size());
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : escaped) {
    const bool separates = c == ' ' || c == '\t' || c == '\n' || c == '\f' ||
                           c == '\r' || (commas && c == ',');
    if (!separates) {
      kept += c;
      continue;
    }
    kept += '%';
    kept += kHex[(c >> 4) & 0xf];
    kept += kHex[c & 0xf];
  }
  return kept;
}

// Nothing when the document would pass `max_size`.
std::optional<ValuesPutIn> values_put_in(
    std::string_view text, const std::vector<NameOccurrence>& occurrences,
    const std::vector<UrlListValue>& url_lists, const TemplateFields& fields,
    const TemplateOptions& options) {
  ValuesPutIn put;
  put.shown.resize(fields.names.size());
  std::vector<bool> made(fields.names.size(), false);
  std::size_t& size = put.size;
  size = text.size();
  for (const NameOccurrence& o : occurrences)
    size -= fields.names[o.name].size();
  std::size_t list = 0;  // the first URL list that does not end before
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const NameOccurrence& o = occurrences[i];
    if (!made[o.name]) {
      made[o.name] = true;
      const std::string& value = fields.values[o.name];
      put.shown[o.name] = options.html_mode
                              ? html_escape(value)
                              : shown_text(value, LineBreaks::kKept);
    }
    while (list < url_lists.size() && url_lists[list].to <= o.start)
      ++list;
    const bool in_list =
        list < url_lists.size() && url_lists[list].from <= o.start;
    if (in_list) {
      put.own.emplace_back(
          i, kept_in_its_url(put.shown[o.name], url_lists[list].commas));
    }
    const std::size_t length =
        in_list ? put.own.back().second.size() : put.shown[o.name].size();
    if (size > options.max_size || length > options.max_size - size)
      return std::nullopt;
    size += length;
  }
  if (size > options.max_size) return std::nullopt;
  return put;
}

// The text with each occurrence replaced by what it puts in.
std::string replaced(std::string_view text,
                     const std::vector<NameOccurrence>& occurrences,
                     const TemplateFields& fields, const ValuesPutIn& put) {
  std::string document;
  document.reserve(put.size);
  std::size_t copied = 0;
  std::size_t own = 0;  // the next of put.own
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const NameOccurrence& o = occurrences[i];
    document.append(text.substr(copied, o.start - copied));
    if (own < put.own.size() && put.own[own].first == i) {
      document.append(put.own[own++].second);
    } else {
      document.append(put.shown[o.name]);
    }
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
  TemplateMarks marks;
  std::vector<NameOccurrence> occurrences;
  if (!names.empty()) {
    marks = template_marks(text, options.html_mode);
    occurrences = find_name_occurrences(text, names, marks.name_bytes);
  }
  const std::optional<ValuesPutIn> put =
      values_put_in(text, occurrences, marks.url_lists, fields, options);
  if (!put) return std::nullopt;
  return replaced(text, occurrences, fields, *put);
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
