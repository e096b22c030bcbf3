// The JSON and CSV documents on any bytes: the first byte picks the style,
// the line terminator, whether the first field's name is hidden, the
// decoder and the buffer size; the rest is the form body. The document must
// parse (JSON, or CSV with every record the header's width), be valid UTF-8,
// and give back exactly the decoded fields, in UTF-8, in data order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "common/encodings.h"
#include "decoder_paths.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "formdata/url_decode.h"
#include "output/csv_document.h"
#include "output/data_fields.h"
#include "output/data_stream.h"
#include "output/json_document.h"
#include "platform/platform.h"
#include "reference_data_documents.h"

namespace {

// A strict reader of JSON values, enough for the documents' shape: it
// knows objects, arrays, strings and null, and nothing else.
struct Json {
  enum Kind { kNull, kString, kArray, kObject } kind = kNull;
  std::string text;
  std::vector<Json> items;
  std::vector<std::string> keys;  // of an object, beside its items
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}
  bool read(Json& value) { return read_value(value) && at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool read_string(std::string& out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          char32_t code = 0;
          for (int k = 0; k < 4; ++k) {
            const int d = hex(text_[at_++]);
            if (d < 0) return false;
            code = code * 16 + static_cast<char32_t>(d);
          }
          // The writer escapes nothing outside the BMP.
          if (code >= 0xD800 && code <= 0xDFFF) return false;
          append_code_point(code, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool read_value(Json& value) {
    if (text_.substr(at_, 4) == "null") {
      at_ += 4;
      value.kind = Json::kNull;
      return true;
    }
    if (at_ < text_.size() && text_[at_] == '"') {
      value.kind = Json::kString;
      return read_string(value.text);
    }
    if (take('[')) {
      value.kind = Json::kArray;
      if (take(']')) return true;
      do {
        value.items.emplace_back();
        if (!read_value(value.items.back())) return false;
      } while (take(','));
      return take(']');
    }
    if (take('{')) {
      value.kind = Json::kObject;
      if (take('}')) return true;
      do {
        value.keys.emplace_back();
        if (!read_string(value.keys.back()) || !take(':')) return false;
        value.items.emplace_back();
        if (!read_value(value.items.back())) return false;
      } while (take(','));
      return take('}');
    }
    return false;
  }
};

bool same_text(const Json& value, const std::optional<std::string>& text) {
  return text ? value.kind == Json::kString && value.text == *text
              : value.kind == Json::kNull;
}

void check_json(const std::string& document, std::string_view terminator,
                const std::optional<std::string>& form,
                const std::vector<DataField>& fields) {
  check(document.size() >= terminator.size() &&
            document.compare(document.size() - terminator.size(),
                             terminator.size(), terminator) == 0,
        "JSON ends with the line terminator");
  const std::string_view line(document.data(),
                              document.size() - terminator.size());
  check(line.find_first_of("\r\n") == std::string_view::npos,
        "JSON on one line");
  Json root;
  check(JsonReader(line).read(root), "JSON parses");
  check(root.kind == Json::kObject && root.keys.size() == 2 &&
            root.keys[0] == "form" && root.keys[1] == "fields",
        "JSON shape");
  check(same_text(root.items[0], form), "JSON form");
  const Json& list = root.items[1];
  check(list.kind == Json::kArray && list.items.size() == fields.size(),
        "JSON field count");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Json& field = list.items[i];
    check(field.kind == Json::kObject && field.keys.size() == 2 &&
              field.keys[0] == "name" && field.keys[1] == "value",
          "JSON field shape");
    check(same_text(field.items[0], fields[i].name), "JSON name");
    check(same_text(field.items[1], fields[i].value), "JSON value");
  }
}

// A strict RFC 4180 reader: quoted cells, doubled quotes, and records
// ended by `terminator`; anything else after a closing quote is an error.
bool read_csv(std::string_view text, std::string_view terminator,
              std::vector<std::vector<std::string>>& records) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> record;
    while (true) {
      std::string cell;
      if (at < text.size() && text[at] == '"') {
        ++at;
        while (true) {
          if (at >= text.size()) return false;
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"') {
              cell += '"';
              at += 2;
              continue;
            }
            ++at;
            break;
          }
          cell += text[at++];
        }
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '"' &&
               text[at] != '\r' && text[at] != '\n') {
          cell += text[at++];
        }
      }
      record.push_back(cell);
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.substr(at, terminator.size()) != terminator) return false;
      at += terminator.size();
      break;
    }
    records.push_back(record);
  }
  return true;
}

// Whether a spreadsheet would take `text` for a formula: it starts with
// '=', '@', TAB or CR, or with '+' or '-' and holds something other than
// digits, spaces and ".,()/-+".
bool looks_like_formula(const std::string& text) {
  if (text.empty()) return false;
  if (std::string_view("=@\t\r").find(text[0]) != std::string_view::npos) {
    return true;
  }
  if (text[0] != '+' && text[0] != '-') return false;
  return text.find_first_not_of("0123456789 .,()/-+") != std::string::npos;
}

// The cell gives back the text: as it is, or behind the "'" that keeps a
// spreadsheet from running it.
bool gives_back(const std::string& cell, const std::string& text) {
  return cell == (looks_like_formula(text) ? "'" + text : text);
}

void check_csv(const std::string& document, std::string_view terminator,
               const std::vector<DataField>& fields) {
  std::vector<std::vector<std::string>> records;
  check(read_csv(document, terminator, records), "CSV parses");
  if (fields.empty()) {
    check(records.empty(), "CSV without fields is empty");
    return;
  }
  check(records.size() == 2, "CSV header and one row");
  check(
      records[0].size() == fields.size() && records[1].size() == fields.size(),
      "CSV rows as wide as the fields");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    check(gives_back(records[0][i], fields[i].name), "CSV name");
    check(gives_back(records[1][i], fields[i].value.value_or("")), "CSV value");
  }
  // The writer's own reader sees the same cells.
  std::size_t pos = 0;
  CsvRecord record;
  for (const auto& expected : records) {
    check(read_csv_record(document, pos, record) && record.cells == expected,
          "CSV read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = bytes[0];
  const std::string body(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const bool json = choice & 1;
  const char* const terminators[] = {"\r\n", "\n", "\r", "\n"};
  const std::string_view terminator = terminators[(choice >> 1) & 3];

  const FieldTable table = parse_form_data(body);
  std::vector<std::string> hidden;
  if ((choice & 8) && field_count(table) > 0) {
    hidden.emplace_back(field_name(table, 0));
  }
  const TextDecoding decoding =
      text_decoding_for(platform::system_platform(), table);
  const std::vector<DataField> fields = data_fields(table, decoding, hidden);

  // Exactly the decoded fields: all but the hidden ones, in order, and
  // text that was valid UTF-8 with no other encoding named stays as it is.
  std::size_t k = 0;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    if (!hidden.empty() && field_name(table, i) == hidden[0]) continue;
    check(k < fields.size(), "a field for every shown pair");
    const std::optional<std::string_view> value = field_value(table, i);
    check(fields[k].value.has_value() == value.has_value(), "absent value");
    if (decoding.encoding.empty()) {
      if (is_valid_utf8(field_name(table, i))) {
        check(fields[k].name == field_name(table, i), "UTF-8 name as is");
      }
      if (value && is_valid_utf8(*value)) {
        check(*fields[k].value == *value, "UTF-8 value as is");
      }
    }
    ++k;
  }
  check(k == fields.size(), "no field more");

  std::optional<std::string> form;
  if (table.form_name_index >= 0) {
    form = text_as_utf8(
        decoding,
        field_text(table, static_cast<std::size_t>(table.form_name_index)));
  }
  // The document as a run writes it, streamed from the data text, which
  // must be what the writers over the field table give.
  const UrlDecoder* decoder = &decoder_by_choice(choice >> 4);
  const std::string_view data = form_data_text(body);
  const TextDecoding streamed_decoding =
      text_decoding_for_label(platform::system_platform(),
                              scan_form_data(body, *decoder).charset_label);
  check(streamed_decoding.encoding == decoding.encoding, "the same encoding");
  std::optional<std::string> raw_form;
  if (table.form_name_index >= 0) {
    raw_form = std::string(
        field_text(table, static_cast<std::size_t>(table.form_name_index)));
  }
  OutputStream out;
  // Rooms smaller than most texts' longest form, and rooms that take them
  // whole.
  constexpr std::size_t kFlushSizes[] = {16, 116, 1000, 1 << 16};
  out.flush_size = kFlushSizes[choice >> 6];
  std::string reference;
  if (json) {
    stream_json_document(out, data, *decoder, decoding, raw_form, hidden,
                         terminator);
    reference = reference_json_document(form, fields, terminator);
  } else {
    stream_csv_document(out, data, *decoder, decoding, hidden, terminator);
    reference = reference_csv_document(csv_row(fields), terminator);
  }
  check(out.buffer == reference, "streamed as over the table");
  check(is_valid_utf8(out.buffer), "valid UTF-8");
  if (json) {
    check_json(out.buffer, terminator, form, fields);
  } else {
    check_csv(out.buffer, terminator, fields);
  }
  return 0;
}
