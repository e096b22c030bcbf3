/*
 * Turns a raw submission into one packed text plus offsets, and reads names and values back out of
 * it. parse_form_data cuts the data at '&', decodes each pair right behind the text kept so far
 * and closes the gaps left by '=' and trimmed spaces. A name ends where its value starts and a
 * value ends where the next name starts, so the accessors need text and fields to stay in step.
 * The views they return point into the table's text.
 */
#include "formdata/form_data.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formdata/url_decode.h"

namespace {

std::size_t trimmed_length(const char* text, std::size_t length) {
  while (length > 0 && text[length - 1] == ' ')
    --length;
  return length;
}

}  // namespace

std::size_t url_decode(const char* in, std::size_t size, char* out) {
  return best_url_decoder().decode(in, size, out);
}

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
  std::size_t used = 0;
  std::size_t pos = 0;
  // Runs once even for empty data, which gives one field with an empty name and no value; "a&"
  // gives two fields.
  while (true) {
    const std::size_t amp = text.find('&', pos);
    const std::size_t pair_end =
        amp == std::string_view::npos ? text.size() : amp;
    char* pair = decoded + used;
    // '&' is sought before decoding and '=' after it, so "%26" stays part of a name or value while
    // "a%3Db" splits into "a" and "b".
    std::size_t length =
        decoder.decode(text.data() + pos, pair_end - pos, pair);
    // A decoded NUL ends the pair.
    if (const void* nul = std::memchr(pair, '\0', length)) {
      length = static_cast<std::size_t>(static_cast<const char*>(nul) - pair);
    }
    const void* eq = std::memchr(pair, '=', length);
    FormField field;
    field.name_pos = used;
    if (eq == nullptr) {
      const std::size_t name = trimmed_length(pair, length);
      field.value_pos = (used + name) | kAbsentValue;
      used += name;
    } else {
      // For "a+=b+", decoded to "a =b ", eq_at is 2 and both trimmed lengths are 1: the pair is
      // stored as "ab" and used grows by 2.
      const std::size_t eq_at =
          static_cast<std::size_t>(static_cast<const char*>(eq) - pair);
      const std::size_t name = trimmed_length(pair, eq_at);
      const std::size_t value =
          trimmed_length(pair + eq_at + 1, length - eq_at - 1);
      // The value moves up to stand right behind the name.
      std::memmove(pair + name, pair + eq_at + 1, value);
      field.value_pos = used + name;
      used += name + value;
    }
    if (std::string_view(
            pair, static_cast<std::size_t>((field.value_pos & ~kAbsentValue) -
                                           field.name_pos)) == "Form_Name") {
      table.form_name_index = static_cast<long>(table.fields.size());
    }
    table.fields.push_back(field);
    if (amp == std::string_view::npos) break;
    pos = pair_end + 1;
  }
  // The last value ends at text.size(), so the unused tail has to be cut off.
  table.text.resize(used);
  return table;
}
