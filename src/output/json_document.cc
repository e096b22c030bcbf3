#include "output/json_document.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_json_value(const std::optional<std::string>& text,
                       std::string& json) {
  if (text) {
    append_json_string(*text, json);
  } else {
    json += "null";
  }
}

}  // namespace

void append_json_string(std::string_view utf8, std::string& json) {
  json.reserve(json.size() + utf8.size() + 2);
  json += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::string_view escape;
    std::size_t escaped_length = 1;
    char numbered[7] = {'\\', 'u', '0', '0', 0, 0, 0};
    if (c == '"') {
      escape = "\\\"";
    } else if (c == '\\') {
      escape = "\\\\";
    } else if (c == '\n') {
      escape = "\\n";
    } else if (c == '\r') {
      escape = "\\r";
    } else if (c == '\t') {
      escape = "\\t";
    } else if (c < 0x20) {
      numbered[4] = kHexDigits[c >> 4];
      numbered[5] = kHexDigits[c & 0xF];
      escape = std::string_view(numbered, 6);
    } else if (c == 0xE2 && i + 2 < utf8.size() && utf8[i + 1] == '\x80' &&
               (utf8[i + 2] == '\xA8' || utf8[i + 2] == '\xA9')) {
      escape = utf8[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      escaped_length = 3;
    } else {
      continue;
    }
    json.append(utf8, run, i - run);
    json += escape;
    i += escaped_length - 1;
    run = i + 1;
  }
  json.append(utf8, run, std::string_view::npos);
  json += '"';
}

void write_json_document(OutputStream& out,
                         const std::optional<std::string>& form_name,
                         const std::vector<DataField>& fields,
                         std::string_view line_terminator) {
  std::string json = "{\"form\":";
  append_json_value(form_name, json);
  json += ",\"fields\":[";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) json += ',';
    json += "{\"name\":";
    append_json_string(fields[i].name, json);
    json += ",\"value\":";
    append_json_value(fields[i].value, json);
    json += '}';
    // Written in pieces, so that a large form is never held twice.
    if (json.size() >= kDefaultFlushSize) {
      write_text(out, json);
      json.clear();
    }
  }
  json += "]}";
  json += line_terminator;
  write_text(out, json);
}

void write_json_error_document(OutputStream& out, std::string_view message,
                               std::string_view line_terminator) {
  std::string json = "{\"form\":null,\"fields\":[],\"error\":";
  append_json_string(message, json);
  json += '}';
  json += line_terminator;
  write_text(out, json);
}
