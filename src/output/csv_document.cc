/*
 * Turns data fields into CSV text and reads CSV records back one at a time. Text first goes
 * through csv_cell_text, which may put a "'" in front, and only then through append_csv_record,
 * which quotes and joins the cells; the quoting test therefore sees the final cell text. Reading
 * undoes the quoting but leaves a leading "'" in place. No state is kept between calls: the caller
 * carries the output string or the read position.
 */
#include "output/csv_document.h"

#include <cstdint>
#include <cstring>

#include "common/blocks16.h"

namespace {

bool is_plain_number_character(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' ||
         c == '(' || c == ')' || c == '/' || c == '-' || c == '+';
}

}  // namespace

bool csv_formula_guarded(std::string_view utf8) {
  if (utf8.empty()) return false;
  switch (utf8.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      // One character outside the number set is enough: "+49 (0)30" stays as typed, while "+1e5"
      // is guarded because of its 'e'.
      for (char c : utf8) {
        if (!is_plain_number_character(c)) return true;
      }
      return false;
    default:
      return false;
  }
}

bool csv_quoted(std::string_view utf8, bool guarded) {
  if (utf8.empty()) return false;
  if ((!guarded && utf8.front() == ' ') || utf8.back() == ' ') return true;
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  // Nonzero exactly when some byte of x is zero; XOR with a repeated character turns each match
  // into such a byte.
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  std::size_t i = 0;
  // A block at a time while no byte is '"', ',', CR or LF.
#ifdef MERVALE_BLOCKS16
  for (; i + 16 <= utf8.size(); i += 16) {
    const __m128i block = load16(utf8.data() + i);
    if (mask16(_mm_or_si128(
            _mm_or_si128(equal_bytes16(block, '"'), equal_bytes16(block, ',')),
            _mm_or_si128(equal_bytes16(block, '\r'),
                         equal_bytes16(block, '\n'))))) {
      return true;
    }
  }
#endif
  for (; i + 8 <= utf8.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, utf8.data() + i, 8);
    if (has_zero(x ^ ('"' * kOnes)) | has_zero(x ^ (',' * kOnes)) |
        has_zero(x ^ ('\r' * kOnes)) | has_zero(x ^ ('\n' * kOnes))) {
      // The word holds a match, so the byte loop below starts at this word and returns true within
      // it.
      break;
    }
  }
  for (; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '"' || c == ',' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void append_csv_cell(std::string_view cell, std::string& csv) {
  if (!csv_quoted(cell, false)) {
    csv += cell;
    return;
  }
  csv += '"';
  for (char c : cell) {
    if (c == '"') csv += '"';
    csv += c;
  }
  csv += '"';
}

std::string csv_cell_text(std::string_view utf8) {
  std::string cell;
  cell.reserve(utf8.size() + 1);
  if (csv_formula_guarded(utf8)) cell += '\'';
  cell += utf8;
  return cell;
}

CsvRow csv_row(const std::vector<DataField>& fields) {
  CsvRow row;
  row.names.reserve(fields.size());
  row.values.reserve(fields.size());
  for (const DataField& field : fields) {
    row.names.push_back(csv_cell_text(field.name));
    // An absent value still pushes a cell, which keeps names and values the same length and in
    // step.
    row.values.push_back(field.value ? csv_cell_text(*field.value)
                                     : std::string());
  }
  return row;
}

void append_csv_record(const std::vector<std::string>& cells,
                       std::string_view line_terminator, std::string& csv) {
  if (cells.size() == 1 && cells[0].empty()) {
    // Only a lone empty cell needs this; two empty cells already give ",".
    csv += "\"\"";
  } else {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) csv += ',';
      append_csv_cell(cells[i], csv);
    }
  }
  csv += line_terminator;
}

void write_csv_error_document(OutputStream& out, std::string_view message,
                              std::string_view line_terminator) {
  std::string csv;
  append_csv_record({"error"}, line_terminator, csv);
  append_csv_record({csv_cell_text(message)}, line_terminator, csv);
  write_text(out, csv);
}

bool read_csv_record(std::string_view csv, std::size_t& pos,
                     CsvRecord& record) {
  record = CsvRecord();
  if (pos >= csv.size()) return false;
  const std::size_t start = pos;
  std::string cell;
  bool quoted = false;
  // Stays true after a closing quote, so a later quote in the same cell is literal: "a"b" reads as
  // ab".
  bool cell_started = false;
  std::size_t i = pos;
  for (; i < csv.size(); ++i) {
    const char c = csv[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < csv.size() && csv[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == ',') {
      record.cells.push_back(std::move(cell));
      // A moved-from string has no specified content, so it is cleared before reuse.
      cell.clear();
      cell_started = false;
    } else if (c == '\r' || c == '\n') {
      break;
    } else if (c == '"' && !cell_started) {
      quoted = true;
      cell_started = true;
    } else {
      cell += c;
      cell_started = true;
    }
  }
  // The last cell has no comma behind it; "a," thus gives two cells, the second empty.
  record.cells.push_back(std::move(cell));
  // These views point into the caller's text and are valid only as long as it is.
  record.text = csv.substr(start, i - start);
  std::size_t break_length = 0;
  if (i < csv.size()) {
    break_length =
        csv[i] == '\r' && i + 1 < csv.size() && csv[i + 1] == '\n' ? 2 : 1;
  }
  record.line_break = csv.substr(i, break_length);
  pos = i + break_length;
  return true;
}
