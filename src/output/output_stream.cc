#include "output/output_stream.h"

namespace {

constexpr std::size_t kFlushSize = 256 * 1024;

// Hands bytes to the file; after the first failure nothing more is written.
void write_through(OutputStream& out, std::string_view bytes) {
  if (!out.failed &&
      !platform::write_all(out.file, bytes.data(), bytes.size())) {
    out.failed = true;
  }
}

void flush(OutputStream& out) {
  if (out.file == platform::kNoFile || out.buffer.empty()) return;
  write_through(out, out.buffer);
  out.buffer.clear();
}

}  // namespace

OutputStream output_to_file(platform::FileHandle file) {
  OutputStream out;
  out.file = file;
  out.buffer.reserve(kFlushSize);
  return out;
}

void write_text(OutputStream& out, std::string_view text) {
  if (out.closed) return;
  if (out.file != platform::kNoFile && text.size() >= kFlushSize) {
    // A large piece (a long value, a whole template) goes straight to the
    // file instead of through a copy.
    flush(out);
    write_through(out, text);
    return;
  }
  out.buffer.append(text);
  if (out.buffer.size() >= kFlushSize) flush(out);
}

bool close_output(OutputStream& out) {
  if (out.closed) return !out.failed;
  flush(out);
  if (out.file != platform::kNoFile) {
    if (!platform::close_file(out.file)) out.failed = true;
    out.file = platform::kNoFile;
  }
  out.closed = true;
  return !out.failed;
}
