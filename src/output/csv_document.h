// The CSV style (-c), as RFC 4180 describes it: a header row of the names
// and one row of the values, in data order, each ended by the run's line
// terminator, with no byte order mark.
//
// A cell is quoted when it holds '"', ',', CR or LF, or a space at either
// end, with '"' doubled inside; line breaks in a value stay inside the
// quotes as typed. A row whose only cell is empty is written as "", since
// an empty line reads as no row at all.
//
// A spreadsheet runs a cell that starts with '=', '@', '+' or '-' as a
// formula, and one that starts with TAB or CR may be read so too: such a
// cell gets a leading "'", which makes it text. A cell made only of digits,
// spaces and ".,()/-+" keeps its '+' or '-' as typed, so that phone numbers
// and signed numbers stay numbers, while "=HYPERLINK(...)", "@SUM(...)" and
// "+cmd|..." become text.
#ifndef MERVALE_OUTPUT_CSV_DOCUMENT_H_
#define MERVALE_OUTPUT_CSV_DOCUMENT_H_

#include <string>
#include <string_view>
#include <vector>

#include "output/data_fields.h"
#include "output/output_stream.h"

// True when a cell for `utf8` gets a leading "'" (see above).
bool csv_formula_guarded(std::string_view utf8);

// True when the cell for `utf8` is quoted: it holds '"', ',', CR or LF, or
// a space at either end (`guarded`: behind the leading "'", so not at its
// start).
bool csv_quoted(std::string_view utf8, bool guarded);

// What a cell holds for the text `utf8`: the text, with a leading "'" where
// a spreadsheet would take it for a formula (see above).
std::string csv_cell_text(std::string_view utf8);

// The cells of one submission: the names, and in the same order the values
// (an absent value is an empty cell); both as csv_cell_text gives them.
struct CsvRow {
  std::vector<std::string> names;
  std::vector<std::string> values;
};
CsvRow csv_row(const std::vector<DataField>& fields);

// Appends one cell, quoted where it must be.
void append_csv_cell(std::string_view cell, std::string& csv);

// Appends the cells as one record, each quoted where it must be, then the
// line terminator.
void append_csv_record(const std::vector<std::string>& cells,
                       std::string_view line_terminator, std::string& csv);

// A header "error" and a record holding the message.
void write_csv_error_document(OutputStream& out, std::string_view message,
                              std::string_view line_terminator);

// One record of a CSV text, as read back.
struct CsvRecord {
  // The cells, unquoted.
  std::vector<std::string> cells;
  // The record's bytes, without its line break.
  std::string_view text;
  // The line break that ended it (CR LF, LF or CR), or empty at the end of
  // the text.
  std::string_view line_break;
};

// Reads the record that starts at `pos` and moves `pos` behind it. A line
// break inside quotes is part of a cell; a quote that does not open a cell
// is taken as an ordinary character. Returns false when `pos` is at the
// end of the text.
bool read_csv_record(std::string_view csv, std::size_t& pos, CsvRecord& record);

#endif  // MERVALE_OUTPUT_CSV_DOCUMENT_H_
