// -a FILE: each run's document appended to a log that many runs share.
//
// The append holds the log's exclusive lock, so that runs at the same time
// never interleave, and a run that fails leaves the log exactly as it was:
// cut back to its old size, or, when the run made it, removed again.
//
// A CSV log has one header row, written only when the log is new or empty.
// Each row's cells follow that header by name: the n-th field of a name
// goes to the n-th column of that name, and a name the header lacks
// extends it. The log is then written anew, under the same lock, through a
// temporary file that takes its place: the new names at the end of the
// header, and empty cells for them in the earlier rows. No value is ever
// dropped.
#ifndef MERVALE_RUN_LOG_APPEND_H_
#define MERVALE_RUN_LOG_APPEND_H_

#include <string>

#include "output/csv_document.h"
#include "platform/platform.h"

struct LogEntry {
  enum class Kind {
    kDocument,  // plain text or HTML: appended as it is
    kLine,      // a JSON line: it starts a line of the log
    kCsvRow,    // a CSV row, placed under the log's header
  };
  Kind kind = Kind::kDocument;
  // kDocument and kLine: the whole document.
  std::string document;
  // kCsvRow: the cells of the submission.
  CsvRow row;
  // What ends the lines that this run writes.
  std::string line_terminator = "\r\n";
};

// Appends `entry` to the log at `path`, creating it when there is none.
// Returns false, with the system's reason in `error`, when it could not.
bool append_to_log(platform::Platform& system, const std::string& path,
                   const LogEntry& entry, std::string& error);

#endif  // MERVALE_RUN_LOG_APPEND_H_
