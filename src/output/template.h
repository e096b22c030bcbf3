// Templates: a form's own layout, "<form name>.mvt" in the program
// directory. Field names stand in the template as plain text; each
// occurrence of a name in the template's own text is replaced by its
// field's value, longest names first, and the result is the whole document.
// The form data comes from whoever fills in the form and the template is
// the site owner's, so a value never changes the template's markup, never
// has other fields' names replaced inside it, and costs no more than its
// size.
#ifndef MERVALE_OUTPUT_TEMPLATE_H_
#define MERVALE_OUTPUT_TEMPLATE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formdata/form_data.h"
#include "formdata/url_decode.h"
#include "output/output_stream.h"
#include "output/template_fields.h"
#include "output/template_markup.h"

struct TemplateOptions {
  // Values go in HTML-escaped, and names are matched only where the
  // template's markup shows text (see template_marks).
  bool html_mode = false;
  // The names that the template uses (the form's FIELDS key): when present,
  // only fields with a name on the list take part, and a listed name that
  // no field has is replaced by the empty text. Absent: every field takes
  // part.
  std::optional<std::vector<std::string>> field_list;
  // The largest document to give: nothing is returned beyond it.
  std::size_t max_size = SIZE_MAX;
};

// The document that the template text `text` (taken whole) gives with
// `fields`:
// - Names take part in order of length, longest first, names of equal
//   length in the order of `fields`.
// - Each name replaces every occurrence of it, left to right and not
//   overlapping, in what is left of the template's own text: an occurrence
//   never overlaps a stretch that an earlier name replaced, and a value,
//   once put in, is never searched.
// - In HTML mode values go in escaped with html_escape; else with the
//   control characters shown as in every plain document (shown_text), line
//   breaks as typed.
// Returns nothing when the document would be longer than `max_size`. The
// cost grows with the sizes of the template, the fields and the document.
std::optional<std::string> substitute_fields(std::string_view text,
                                             const TemplateFields& fields,
                                             const TemplateOptions& options);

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

// Writes the template with the fields of the submission whose data text
// (form_data_text) is `data_text` substituted to `out`, bounded by
// template_document_limit of the template and the data text; `options.
// max_size` is set here. The template's text is `template_bytes` up to the
// first NUL, read once: a file that changes under the run changes nothing
// after that. Only the pairs that can take part are decoded and kept
// (template_fields_from_data). When nothing was written the caller writes
// the default layout instead, so that the fields are still shown. The
// caller closes `out`.
TemplateResult apply_template(std::string_view template_bytes,
                              std::string_view data_text,
                              const UrlDecoder& decoder,
                              TemplateOptions options, OutputStream& out);

#endif  // MERVALE_OUTPUT_TEMPLATE_H_
