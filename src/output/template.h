// Templates: a form's own layout, "<form name>.mvt" in the program
// directory. Field names stand in the template as plain text; every
// occurrence of every name is replaced by its field's value, longest names
// first, and the result is the whole document.
#ifndef MERVALE_OUTPUT_TEMPLATE_H_
#define MERVALE_OUTPUT_TEMPLATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formdata/form_data.h"
#include "output/output_stream.h"

// `text` with every occurrence of `name` replaced by `value`, scanning left
// to right; occurrences do not overlap and the inserted value is not
// searched again. `name` must not be empty. Returns `text` itself when there
// is no occurrence. Costs one search over `text` plus the copies.
std::string replace_all(std::string text, std::string_view name,
                        std::string_view value);

// Substitutes the fields into `text` (cut at its first NUL byte): takes the
// fields in order of name length, longest first, then replaces each field's
// name by its value, each field working on the text as the fields before it
// left it. Fields with an empty name take no part. With `html_mode` on, values
// go in HTML-escaped, as in the HTML default layout.
//
// Values are substituted into values put in before them, so a few short
// pairs ("a=aa&a=aa&...") can double the text again and again. Returns
// nothing when the text would grow beyond `max_size`.
std::optional<std::string> substitute_fields(std::string text,
                                             const FieldTable& table,
                                             bool html_mode,
                                             std::size_t max_size = SIZE_MAX);

// The largest document a template may give: 64 MiB plus eight times the
// template and the form data together. Far beyond what a template does
// with its fields, and far below what runs a machine out of memory.
std::size_t template_document_limit(std::size_t template_size,
                                    std::size_t data_size);

enum class TemplateResult {
  kWritten,   // the substituted template is in the output
  kTooLarge,  // the result would pass template_document_limit; nothing
              // was written
};

// Writes the template text with the fields substituted to `out`. When
// nothing was written the caller writes the default layout instead, so that
// the fields are still shown. The caller closes `out`.
TemplateResult apply_template(std::string_view template_text,
                              const FieldTable& table, bool html_mode,
                              OutputStream& out);

#endif  // MERVALE_OUTPUT_TEMPLATE_H_
