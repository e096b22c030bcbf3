#include "output/output_stream.h"

#include <utility>

namespace {

constexpr std::size_t kFlushSize = 256 * 1024;

bool has_file(const OutputStream& out) {
  return out.file.is_open();
}

// Hands bytes to the file; after the first failure nothing more is written.
void write_through(OutputStream& out, std::string_view bytes) {
  if (!out.failed &&
      !out.system->write_all(out.file, bytes.data(), bytes.size())) {
    out.failed = true;
    out.error = out.system->last_error();
  }
}

void flush(OutputStream& out) {
  if (!has_file(out) || out.buffer.empty()) return;
  write_through(out, out.buffer);
  out.buffer.clear();
}

}  // namespace

OutputStream output_to_file(platform::Platform& system, platform::File file) {
  OutputStream out;
  out.system = &system;
  out.file = std::move(file);
  out.buffer.reserve(kFlushSize);
  return out;
}

void write_text(OutputStream& out, std::string_view text) {
  if (out.closed) return;
  if (has_file(out) && text.size() >= kFlushSize) {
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
  if (has_file(out) && !out.system->close(out.file) && !out.failed) {
    out.failed = true;
    out.error = out.system->last_error();
  }
  out.closed = true;
  return !out.failed;
}
