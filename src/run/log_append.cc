#include "run/log_append.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// What a spreadsheet program may put at the start of a file it saved.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The open log, and how to put it back as it was.
struct Log {
  platform::Platform& system;
  const std::string& path;
  platform::File file;
  std::uint64_t old_size = 0;
  bool created = false;
  std::string error;

  bool failed() {
    error = system.last_error();
    return false;
  }
};

// Puts the log back as it was before this run; the run is failing already,
// so what fails here can't be helped.
void restore(Log& log) {
  log.system.truncate(log.file, log.old_size);
  log.system.close(log.file);
  if (log.created && log.old_size == 0) log.system.remove_file(log.path);
}

// Appends `bytes` at the log's end; on failure the log is put back.
bool append_bytes(Log& log, std::string_view bytes) {
  if (!log.system.seek(log.file, log.old_size) ||
      !log.system.write_all(log.file, bytes.data(), bytes.size())) {
    log.failed();
    restore(log);
    return false;
  }
  if (!log.system.close(log.file)) {
    // The file is closed either way; cut back what may be half there.
    log.failed();
    platform::File again;
    bool created = false;
    if (log.system.open_locked(log.path, again, created)) {
      log.system.truncate(again, log.old_size);
      log.system.close(again);
    }
    return false;
  }
  return true;
}

// True when the log so far ends at the end of a line, as a new line of it
// must start there: empty, or ending with CR or LF.
bool ends_a_line(Log& log, bool& ends) {
  ends = true;
  if (log.old_size == 0) return true;
  char last = '\0';
  if (!log.system.seek(log.file, log.old_size - 1) ||
      log.system.read_some(log.file, &last, 1) != 1) {
    return log.failed();
  }
  ends = last == '\n' || last == '\r';
  return true;
}

// Where the cells of `row` go under the columns `header` (which grows by
// the names it lacks): a record as wide as the header.
std::vector<std::string> place_cells(const CsvRow& row,
                                     std::vector<std::string>& header) {
  std::vector<std::string> cells(header.size());
  for (std::size_t i = 0; i < row.names.size(); ++i) {
    const std::string& name = row.names[i];
    std::size_t earlier = 0;
    for (std::size_t k = 0; k < i; ++k) {
      if (row.names[k] == name) ++earlier;
    }
    // The column of this name that as many columns of it come before as
    // earlier fields of it.
    std::size_t column = header.size();
    std::size_t seen = 0;
    for (std::size_t j = 0; j < header.size(); ++j) {
      if (header[j] != name) continue;
      if (seen++ == earlier) {
        column = j;
        break;
      }
    }
    if (column == header.size()) {
      header.push_back(name);
      cells.resize(header.size());
    }
    cells[column] = row.values[i];
  }
  return cells;
}

// Writes the whole log anew: the header with `added` names at its end,
// each earlier record padded with empty cells to the new width, and
// `record` last. The new log goes to a temporary file that then takes the
// log's place. Where the system won't put a file in the place of one that
// is open (Windows keeps the locked log so), it is written over the log
// in place instead, still under the lock; should that fail, the old bytes
// are written back, which needs no new space on the disk.
bool rewrite_log(Log& log, const std::string& old_text,
                 const std::vector<std::string>& added, std::size_t width,
                 const std::string& record,
                 const std::string& line_terminator) {
  platform::Platform& system = log.system;
  std::size_t pos = 0;
  CsvRecord old_header;
  read_csv_record(old_text, pos, old_header);
  std::string text(old_header.text);
  for (const std::string& name : added) {
    text += ',';
    append_csv_cell(name, text);
  }
  text += old_header.line_break.empty() ? std::string_view(line_terminator)
                                        : old_header.line_break;
  CsvRecord earlier;
  while (read_csv_record(old_text, pos, earlier)) {
    text += earlier.text;
    // A blank line reads as no row, and stays one.
    if (!earlier.text.empty()) {
      for (std::size_t n = earlier.cells.size(); n < width; ++n)
        text += ',';
    }
    text += earlier.line_break.empty() ? std::string_view(line_terminator)
                                       : earlier.line_break;
  }
  text += record;

  // The new log takes the place of the file itself: a link to the log
  // stays a link to it.
  const std::string resolved = system.real_path(log.path);
  const std::string& place = resolved.empty() ? log.path : resolved;
  std::string temporary;
  platform::File out;
  if (!system.create_temporary_beside(place, temporary, out)) {
    log.failed();
    system.close(log.file);
    return false;
  }
  bool ok = system.set_permissions(out, place) &&
            system.write_all(out, text.data(), text.size());
  if (!ok) log.failed();
  if (!system.close(out) && ok) ok = log.failed();
  bool in_place = false;
  if (ok && !system.replace_file(temporary, place)) {
    log.failed();
    in_place = true;
  }
  if (!ok || in_place) system.remove_file(temporary);
  if (in_place) {
    ok = system.seek(log.file, 0) &&
         system.write_all(log.file, text.data(), text.size());
    if (!ok) {
      log.failed();
      system.seek(log.file, 0);
      system.write_all(log.file, old_text.data(), old_text.size());
      system.truncate(log.file, log.old_size);
    }
  }
  // Closing the old file lets the next run at it, which then finds the new
  // one in its place.
  if (!system.close(log.file) && ok) ok = log.failed();
  return ok;
}

bool append_csv_row(Log& log, const CsvRow& row,
                    const std::string& line_terminator) {
  if (row.names.empty()) {
    log.system.close(log.file);
    return true;
  }
  std::string text;
  if (log.old_size == 0) {
    append_csv_record(row.names, line_terminator, text);
    append_csv_record(row.values, line_terminator, text);
    return append_bytes(log, text);
  }
  platform::Contents contents;
  if (!log.system.seek(log.file, 0) ||
      !log.system.read_to_end(log.file, contents)) {
    log.failed();
    log.system.close(log.file);
    return false;
  }
  const std::string_view old_text = contents.bytes.substr(0, log.old_size);
  std::size_t header_end = 0;
  CsvRecord header;
  read_csv_record(old_text, header_end, header);
  std::vector<std::string> columns = header.cells;
  if (!columns.empty() &&
      columns[0].compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
    columns[0].erase(0, kByteOrderMark.size());
  }
  const std::size_t old_width = columns.size();
  const std::vector<std::string> cells = place_cells(row, columns);
  append_csv_record(cells, line_terminator, text);
  if (columns.size() > old_width) {
    const std::vector<std::string> added(columns.begin() + old_width,
                                         columns.end());
    // A copy, and the file no longer mapped, so that it can be written over
    // in place and, should that fail, be given its old bytes back.
    const std::string old_copy(old_text);
    contents = platform::Contents();
    return rewrite_log(log, old_copy, added, columns.size(), text,
                       line_terminator);
  }
  const char last = old_text.empty() ? '\n' : old_text.back();
  if (last != '\n' && last != '\r') text.insert(0, line_terminator);
  contents = platform::Contents();
  return append_bytes(log, text);
}

}  // namespace

bool append_to_log(platform::Platform& system, const std::string& path,
                   const LogEntry& entry, std::string& error) {
  Log log{system, path, platform::File(), 0, false, std::string()};
  bool ok = system.open_locked(path, log.file, log.created);
  if (ok && !system.file_size(log.file, log.old_size)) {
    ok = log.failed();
    system.close(log.file);
  } else if (!ok) {
    log.failed();
  }
  if (ok) {
    switch (entry.kind) {
      case LogEntry::Kind::kDocument:
        ok = append_bytes(log, entry.document);
        break;
      case LogEntry::Kind::kLine: {
        bool ends = true;
        ok = ends_a_line(log, ends);
        if (!ok) {
          system.close(log.file);
        } else {
          ok = append_bytes(log, ends ? entry.document
                                      : entry.line_terminator + entry.document);
        }
        break;
      }
      case LogEntry::Kind::kCsvRow:
        ok = append_csv_row(log, entry.row, entry.line_terminator);
        break;
    }
  }
  error = log.error;
  return ok;
}
