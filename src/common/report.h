// The program's one way to tell the user something: a line on standard
// error, "Mervale: <what>[: <reason>].", so that every message says whose
// it is, what it is about and, where the system gave one, why.
#ifndef MERVALE_COMMON_REPORT_H_
#define MERVALE_COMMON_REPORT_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

// Writes "Mervale: ", `what`, ": " and `reason` when a reason is given, and
// ".\n". Control bytes in them are shown as plain documents show them
// (shown_text.h). A message that can't be written is dropped.
void report(platform::Platform& system, std::string_view what,
            std::string_view reason = std::string_view());

// `text` in double quotes, as messages name files and words; a line break
// in it is shown as ^M or ^J, so that the name stays on its line.
std::string quoted(std::string_view text);

#endif  // MERVALE_COMMON_REPORT_H_
