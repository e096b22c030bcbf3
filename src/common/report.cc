/*
 * Joins each message into one string and passes it on in a single write_stderr call, adding the
 * final period itself.
 */
#include "common/report.h"

void report(platform::Platform& system, std::string_view what,
            std::string_view reason) {
  std::string line = "Mervale: ";
  line += what;
  if (!reason.empty()) {
    line += ": ";
    line += reason;
  }
  line += ".\n";
  system.write_stderr(line);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}
