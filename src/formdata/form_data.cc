#include "formdata/form_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formdata/form_pairs.h"
#include "formdata/url_decode.h"

std::size_t field_count(const FieldTable& table) {
  return table.fields.size();
}

std::string_view field_name(const FieldTable& table, std::size_t i) {
  const FormField& field = table.fields[i];
  // With the absent bit left in, the end would be a huge offset and the name would run on to the
  // end of the text.
  const std::uint64_t end = field.value_pos & ~kAbsentValue;
  return std::string_view(table.text)
      .substr(field.name_pos, end - field.name_pos);
}

std::optional<std::string_view> field_value(const FieldTable& table,
                                            std::size_t i) {
  const FormField& field = table.fields[i];
  if (field.value_pos & kAbsentValue) return std::nullopt;
  const std::uint64_t end = i + 1 < table.fields.size()
                                ? table.fields[i + 1].name_pos
                                : table.text.size();
  return std::string_view(table.text)
      .substr(field.value_pos, end - field.value_pos);
}

std::string_view field_text(const FieldTable& table, std::size_t i) {
  return field_value(table, i).value_or(std::string_view());
}

std::string_view without_final_line_break(std::string_view text) {
  // The LF has to go first: "a\r\n" becomes "a", while "a\n\r" loses just its CR.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

std::string_view form_data_text(std::string_view raw) {
  return without_final_line_break(raw.substr(0, raw.find('\0')));
}

FieldTable parse_form_data(std::string_view raw) {
  const std::string_view text = form_data_text(raw);
  FieldTable table;
  // Decoding never lengthens a pair, so the decoded text fits in the size
  // of the data, and one count of the separators sizes the table.
  table.text.resize(text.size());
  table.fields.reserve(
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) + 1);
  char* const decoded = &table.text[0];
  const UrlDecoder& decoder = best_url_decoder();
  // Decodes the raw [from, to) behind what the table holds.
  std::size_t used = 0;
  const auto add = [&](const char* from, const char* to) {
    const std::size_t length = decoder.decode(
        from, static_cast<std::size_t>(to - from), decoded + used);
    used += field_length(decoded + used, length);
  };
  const char* const end = text.data() + text.size();
  const char* pair = text.data();
  while (true) {
    const PairSpans spans = classify_pair(pair, end);
    FormField field;
    field.name_pos = used;
    add(spans.name, spans.name_end);
    if (std::string_view(decoded + field.name_pos, used - field.name_pos) ==
        "Form_Name") {
      table.form_name_index = static_cast<long>(table.fields.size());
    }
    field.value_pos = used;
    if (spans.value) {
      add(spans.value, spans.value_end);
    } else {
      field.value_pos |= kAbsentValue;
    }
    table.fields.push_back(field);
    if (spans.end == end) break;
    pair = spans.end + 1;
  }
  table.text.resize(used);
  return table;
}
