// Properties of the form-data parser on any bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "formdata/form_data.h"

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  // The data: up to the first NUL, less one line break at the very end.
  std::string_view data(input.c_str());
  if (data.size() >= 2 && data.substr(data.size() - 2) == "\r\n") {
    data.remove_suffix(2);
  } else if (!data.empty() && (data.back() == '\n' || data.back() == '\r')) {
    data.remove_suffix(1);
  }

  const FieldTable table = parse_form_data(input);

  // One entry per pair: the '&' before the first NUL, plus one.
  std::size_t amps = 0;
  for (char c : data)
    amps += c == '&';
  check(field_count(table) == amps + 1, "entry count");

  const bool plain = data.find_first_of("%+") == std::string_view::npos;
  std::size_t pos = 0;
  long form_name_index = -1;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    std::size_t end = data.find('&', pos);
    std::string_view pair = data.substr(pos, end - pos);
    const std::string_view name = field_name(table, i);
    const std::optional<std::string_view> value = field_value(table, i);
    check(name.size() <= pair.size(), "name longer than its pair");
    check(!value || value->size() <= pair.size(), "value longer than its pair");
    check(name.find('\0') == std::string_view::npos, "NUL in a name");
    if (plain) {
      // Without escapes decoding changes nothing: only the splitting acts.
      std::size_t eq = pair.find('=');
      check(name == trimmed(pair.substr(0, eq)), "plain name");
      check(value.has_value() == (eq != std::string_view::npos),
            "plain value presence");
      if (value) check(*value == trimmed(pair.substr(eq + 1)), "plain value");
    }
    if (name == "Form_Name") form_name_index = static_cast<long>(i);
    pos = end + 1;
  }
  check(table.form_name_index == form_name_index, "Form_Name index");
  return 0;
}
