// Properties of the form-data parser on any bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formdata/form_data.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  const std::string_view data(input.c_str());  // up to the first NUL

  std::string text = input;
  FieldTable table;
  parse_form_data(text, table);

  // One entry per pair: the '&' before the first NUL, plus one.
  std::size_t amps = 0;
  for (char c : data)
    amps += c == '&';
  check(table.fields.size() == amps + 1, "entry count");

  const bool plain = data.find_first_of("%+") == std::string_view::npos;
  std::size_t pos = 0;
  int form_name_index = -1;
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    std::size_t end = data.find('&', pos);
    std::string_view pair = data.substr(pos, end - pos);
    const FormField& field = table.fields[i];
    check(field.name.size() <= pair.size(), "name longer than its pair");
    check(!field.value || field.value->size() <= pair.size(),
          "value longer than its pair");
    check(field.name.find('\0') == std::string_view::npos, "NUL in a name");
    if (plain) {
      // Without escapes decoding changes nothing: only the splitting acts.
      std::size_t eq = pair.find('=');
      check(field.name == trimmed(pair.substr(0, eq)), "plain name");
      check(field.value.has_value() == (eq != std::string_view::npos),
            "plain value presence");
      if (field.value) {
        check(*field.value == trimmed(pair.substr(eq + 1)), "plain value");
      }
    }
    if (field.name == "Form_Name") form_name_index = static_cast<int>(i);
    pos = end + 1;
  }
  check(table.form_name_index == form_name_index, "Form_Name index");
  return 0;
}
