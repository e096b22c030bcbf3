// The document being written. Bytes are collected in a buffer and handed to
// the file in large blocks, exactly as given: no line-break translation. A
// stream without a file only collects, which is how the tests read what a
// writer produced.
#ifndef MERVALE_OUTPUT_OUTPUT_STREAM_H_
#define MERVALE_OUTPUT_OUTPUT_STREAM_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

struct OutputStream {
  platform::Platform* system = nullptr;
  platform::File file;
  std::string buffer;
  // Set by the first write that failed; later writes are dropped.
  bool failed = false;
  // The system's reason for that failure, when it gave one.
  std::string error;
  bool closed = false;
};

// A stream that writes to an open file, which it now owns.
OutputStream output_to_file(platform::Platform& system, platform::File file);

// Appends bytes to the document.
void write_text(OutputStream& out, std::string_view text);

// Writes what is buffered and closes the file. Returns false when any write
// or the close failed, so that a lost document is never reported as
// written. Closing a closed stream does nothing and repeats the result.
bool close_output(OutputStream& out);

#endif  // MERVALE_OUTPUT_OUTPUT_STREAM_H_
