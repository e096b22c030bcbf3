// The first look at the form data, without building the field table: the
// data text and the form's name, as parse_form_data would find them.
#ifndef MERVALE_FORMDATA_FORM_SCAN_H_
#define MERVALE_FORMDATA_FORM_SCAN_H_

#include <optional>
#include <string>
#include <string_view>

#include "formdata/form_data.h"
#include "formdata/url_decode.h"

// The first look at a raw submission, before anything is written.
struct FormScan {
  // The data text, form_data_text(raw).
  std::string_view text;
  // The form's name: the value of the last pair whose decoded name,
  // trailing spaces trimmed, is exactly "Form_Name" (decoded and trimmed;
  // the empty text when that pair has no value); nothing when no pair is
  // so named.
  std::optional<std::string> form_name;
  // The same for "_charset_", the field in which browsers send the name of
  // the form's encoding.
  std::optional<std::string> charset_label;
};

// Finds the data text, the form's name and its encoding's label in one
// pass over `raw`, reading none of the bytes behind it. Only names that
// start with 'F', '_' or '%' can decode to "Form_Name" or "_charset_", so
// only those are decoded.
FormScan scan_form_data(std::string_view raw, const UrlDecoder& decoder);

#endif  // MERVALE_FORMDATA_FORM_SCAN_H_
