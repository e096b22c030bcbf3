// The template substitution on fields and a template from the fuzzer's
// bytes: the form data stands before the first 0x01 byte, the template
// behind it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "check.h"
#include "formdata/form_data.h"
#include "output/template.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::size_t split = input.find('\x01');
  if (split == std::string::npos) split = input.size();
  std::string data = input.substr(0, split);
  const std::string text =
      split < input.size() ? input.substr(split + 1) : std::string();
  const std::string template_text = text.substr(0, text.find('\0'));

  FieldTable table = parse_form_data(data);
  bool any_name = false;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (!name.empty() && template_text.find(name) != std::string::npos) {
      any_name = true;
    }
  }
  for (bool html : {false, true}) {
    // A small bound keeps doubling inputs ("a=aa&a=aa&...") within the
    // fuzzer's memory; the bound itself is checked here too.
    constexpr std::size_t kBound = 1 << 20;
    std::optional<std::string> out =
        substitute_fields(text, table, html, kBound);
    if (!any_name) check(out == template_text, "unchanged without names");
    if (!out) continue;
    check(out->size() <= kBound || out->size() == template_text.size(),
          "result beyond the bound");
    check(out->find('\0') == std::string::npos, "NUL in the result");
  }
  return 0;
}
