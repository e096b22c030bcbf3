#include "output/csv_document.h"

namespace {

bool is_plain_number_character(char c) {
  return (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == ',' ||
         c == '(' || c == ')' || c == '/' || c == '-' || c == '+';
}

bool needs_quotes(std::string_view cell) {
  if (cell.empty()) return false;
  return cell.find_first_of("\",\r\n") != std::string_view::npos ||
         cell.front() == ' ' || cell.back() == ' ';
}

}  // namespace

void append_csv_cell(std::string_view cell, std::string& csv) {
  if (!needs_quotes(cell)) {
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
  bool formula = false;
  if (!utf8.empty()) {
    switch (utf8.front()) {
      case '=':
      case '@':
      case '\t':
      case '\r':
        formula = true;
        break;
      case '+':
      case '-':
        for (char c : utf8) {
          if (!is_plain_number_character(c)) formula = true;
        }
        break;
      default:
        break;
    }
  }
  std::string cell;
  cell.reserve(utf8.size() + 1);
  if (formula) cell += '\'';
  cell += utf8;
  return cell;
}

CsvRow csv_row(const std::vector<DataField>& fields) {
  CsvRow row;
  row.names.reserve(fields.size());
  row.values.reserve(fields.size());
  for (const DataField& field : fields) {
    row.names.push_back(csv_cell_text(field.name));
    row.values.push_back(field.value ? csv_cell_text(*field.value)
                                     : std::string());
  }
  return row;
}

void append_csv_record(const std::vector<std::string>& cells,
                       std::string_view line_terminator, std::string& csv) {
  if (cells.size() == 1 && cells[0].empty()) {
    csv += "\"\"";
  } else {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) csv += ',';
      append_csv_cell(cells[i], csv);
    }
  }
  csv += line_terminator;
}

void write_csv_document(OutputStream& out, const CsvRow& row,
                        std::string_view line_terminator) {
  if (row.names.empty()) return;
  std::string csv;
  append_csv_record(row.names, line_terminator, csv);
  write_text(out, csv);
  csv.clear();
  append_csv_record(row.values, line_terminator, csv);
  write_text(out, csv);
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
  record.cells.push_back(std::move(cell));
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
