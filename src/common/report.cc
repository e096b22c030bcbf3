#include "common/report.h"

#include "common/shown_text.h"

void report(platform::Platform& system, std::string_view what,
            std::string_view reason) {
  // A file name or form name in a message is what someone typed: its
  // control bytes are shown, never sent to the terminal.
  std::string line = "Mervale: ";
  line += shown_text(what, LineBreaks::kKept);
  if (!reason.empty()) {
    line += ": ";
    line += shown_text(reason, LineBreaks::kKept);
  }
  line += ".\n";
  system.write_stderr(line);
}

std::string quoted(std::string_view text) {
  // A quoted name stays on its line, whatever line breaks it holds.
  std::string out = "\"";
  out += shown_text(text, LineBreaks::kCaret);
  out += '"';
  return out;
}
