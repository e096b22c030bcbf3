// Reading the form data straight from the data text, without building the
// field table: finding where a pair's name ends, and the form's name. The
// results are those of parse_form_data on the same text.
#ifndef MERVALE_FORMDATA_FORM_SCAN_H_
#define MERVALE_FORMDATA_FORM_SCAN_H_

#include <optional>
#include <string>
#include <string_view>

#include "formdata/form_data.h"
#include "formdata/url_decode.h"

// How the pair that starts at `pair` begins, found on the raw bytes up to
// `end` (the end of the data text, form_data_text).
struct PairName {
  // The raw name is [pair, name_end). It holds no raw '&' or '=' and no
  // escape that decodes to '=' or NUL, so it decodes to the whole name.
  const char* name_end;
  enum class Ends {
    kValue,    // at a raw '=' or an escaped "%3D": the value follows
    kNoValue,  // at the raw '&' that ends the pair, or at `end`
    kCut,      // at "%00": a decoded NUL ends the pair, which has no value
  } ends;
  // With kValue, where the raw value starts (behind the '=' or "%3D").
  const char* value;
};
PairName scan_pair_name(const char* pair, const char* end);

// The raw '&' that ends the pair in which `from` stands, or `end`.
const char* pair_end(const char* from, const char* end);

// The first look at a raw submission, before anything is written.
struct FormScan {
  // The data text, form_data_text(raw).
  std::string_view text;
  // The form's name: the value of the last pair whose decoded name,
  // trailing spaces trimmed, is exactly "Form_Name" (decoded and trimmed;
  // the empty text when that pair has no value); nothing when no pair is
  // so named.
  std::optional<std::string> form_name;
};

// Finds the data text and the form's name in one pass over `raw`, which
// must be followed by a NUL byte (as platform::Contents is). Only names that
// start with 'F' or '%' can decode to "Form_Name", so only those are
// decoded.
FormScan scan_form_data(std::string_view raw, const UrlDecoder& decoder);

#endif  // MERVALE_FORMDATA_FORM_SCAN_H_
