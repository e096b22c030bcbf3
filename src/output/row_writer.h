// One row per pair of the form data, written straight from the data text:
// each name and value is decoded into the output stream's buffer (or into
// a scratch block, and escaped from there), which goes to the file
// whenever it is full, so that no decoded copy of the form and no field
// table is ever built. How a pair is split and decoded is formdata's
// (form_pairs.h); what stands around a name and a value is the style's.
//
// A new document style is a new RowStyle (and, where its text must be
// escaped in a way of its own, a new Escaper with its case in
// row_writer.cc's escape_piece): for example one row per field in the
// shape {"name":"N","value":"V"}, rows separated by ',', would be
//   row_start `{"name":"`, middle `","value":"`, row_end `"}`,
//   separator `,`, absent_row_end `","value":null}`, terminator empty,
//   its own escaper;
// and a header row of the names only, as `parts` kNames with separator
// `,`.
#ifndef MERVALE_OUTPUT_ROW_WRITER_H_
#define MERVALE_OUTPUT_ROW_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formdata/url_decode.h"
#include "output/output_stream.h"

// How the decoded bytes of names and values are written, so that a reader
// sees them as typed and nothing a sender types can pass for the
// document's own text. A line break in a name or value is CR LF, a lone LF
// or a lone CR (CR LF counting once).
enum class Escaper {
  // Plain text: control bytes, C1 controls and bidirectional formatting
  // characters as common/shown_text.h shows them; each line break as the
  // terminator and two spaces, so that every line a value adds starts
  // indented and never where a row or the footer starts.
  kShown,
  // HTML: & < > " ' as character references (html_entity); each line break
  // as "<br>" and the terminator.
  kHtml,
};

// Which parts of each pair a row shows.
enum class RowParts { kNameAndValue, kNames, kValues };

struct RowStyle {
  // Before the name, between the name and the value, after the value.
  std::string_view row_start;
  std::string_view middle;
  std::string_view row_end;
  // For a pair without a value, written in place of `middle`, the value
  // and `row_end`; without it such a pair shows as one with an empty
  // value.
  std::optional<std::string_view> absent_row_end;
  // Between two rows, and behind every row (the line terminator).
  std::string_view separator;
  std::string_view terminator;
  Escaper escaper = Escaper::kShown;
  RowParts parts = RowParts::kNameAndValue;
  // The decoded names (trimmed, byte for byte) whose pairs get no row.
  const std::vector<std::string>* hidden = nullptr;
};

// Writes one row for every pair of `text` (the data text, as
// form_data_text gives it), decoding with `decoder`. Leaves the stream
// open.
void write_rows(OutputStream& out, const RowStyle& style, std::string_view text,
                const UrlDecoder& decoder);

// write_rows, with the rows of a text larger than `part_size` written in
// parts of about that size where the platform starts a thread beside the
// caller (start_beside), each by whichever of the two is free: the
// document is the same byte for byte. For the tests, which make the parts
// small, and may have the thread beside fail on the part numbered
// `beside_fails_at`, as it would when out of memory.
void write_rows_in_parts(OutputStream& out, const RowStyle& style,
                         std::string_view text, const UrlDecoder& decoder,
                         std::size_t part_size,
                         std::size_t beside_fails_at = SIZE_MAX);

// Writes `text` (decoded already) as the style's escaper writes a name or
// value: for a message that stands where a value would.
void write_field_text(OutputStream& out, const RowStyle& style,
                      std::string_view text);

#endif  // MERVALE_OUTPUT_ROW_WRITER_H_
