#include "output/output_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

bool has_file(const OutputStream& out) {
  return out.file.is_open();
}

void note_failure(OutputStream& out) {
  if (out.failed) return;
  out.failed = true;
  out.error = out.system->last_error();
}

// Waits until the block written behind has reached the file.
void settle_behind(OutputStream& out) {
  if (!out.behind) return;
  out.behind = false;
  if (!out.system->finish_writes(out.file)) note_failure(out);
}

// Hands bytes to the file; after the first failure nothing more is written.
void write_through(OutputStream& out, std::string_view bytes) {
  settle_behind(out);
  if (!out.failed &&
      !out.system->write_all(out.file, bytes.data(), bytes.size())) {
    note_failure(out);
  }
  out.written += bytes.size();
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
  out.buffer.reserve(out.flush_size);
  return out;
}

void write_text(OutputStream& out, std::string_view text) {
  if (out.closed) return;
  if (has_file(out) && text.size() >= out.flush_size) {
    // A large piece (a long value, a whole template) goes straight to the
    // file instead of through a copy.
    flush(out);
    write_through(out, text);
    return;
  }
  out.buffer.append(text);
  if (out.buffer.size() >= out.flush_size) flush(out);
}

namespace {

constexpr std::size_t kSmallestRoom = 16;

// The room before and after a document has grown.
std::size_t base_room(const OutputStream& out) {
  return std::max(out.flush_size, kSmallestRoom);
}
std::size_t grown_room(const OutputStream& out) {
  return kGrowth * base_room(out);
}

// A writer that expects a large document gets the larger room at once.
std::size_t largest_room(const OutputStream& out, std::size_t wanted = 0) {
  return std::max(out.written, wanted) >= kGrowAfter * base_room(out)
             ? grown_room(out)
             : base_room(out);
}

// A grown room's first `ready` bytes go to the file behind the writer's
// back, and the `kept` bytes behind them to the front of the other
// buffer, which becomes the room: the block handed over stays untouched in
// `spare` until the next one is handed over.
void write_behind(OutputStream& out, std::size_t ready, std::size_t kept) {
  if (out.failed) {
    std::memmove(&out.buffer[0], out.buffer.data() + ready, kept);
    out.written += ready;
    return;
  }
  // Returns once the block handed over before is written: `spare` is free.
  if (out.system->write_behind(out.file, out.buffer.data(), ready)) {
    out.behind = true;
  } else {
    out.behind = false;
    note_failure(out);
  }
  out.written += ready;
  if (out.spare.size() < out.buffer.size()) out.spare.resize(out.buffer.size());
  std::memcpy(&out.spare[0], out.buffer.data() + ready, kept);
  // Swapping moves the buffers' storage, never their bytes: the block
  // being written stays where it was handed over.
  out.buffer.swap(out.spare);
}

char* room_behind_buffer(OutputStream& out, std::size_t wanted,
                         std::size_t& size) {
  size = std::min(std::max(wanted, kSmallestRoom), largest_room(out, wanted));
  out.room_start = out.buffer.size();
  // Growing the string fills the room once; later rooms of a stream with a
  // file reuse it.
  out.buffer.resize(out.room_start + size);
  return &out.buffer[out.room_start];
}

}  // namespace

char* open_room(OutputStream& out, std::size_t wanted, std::size_t& size) {
  if (out.buffer.size() >= out.flush_size) flush(out);
  return room_behind_buffer(out, wanted, size);
}

char* pass_room(OutputStream& out, std::size_t used, std::size_t& size) {
  if (has_file(out)) {
    std::size_t kept = 0;
    if (!out.closed) {
      // A large write ends at a multiple of kWriteAlign in the file, and so
      // starts at one too: the file system then fills whole pages (and
      // its larger blocks of them) instead of finishing the last one of
      // each write with the next. The rest goes in front of the next room.
      const std::size_t full = out.room_start + used;
      const std::size_t ready = full >= 2 * kWriteAlign
                                    ? full - (out.written + full) % kWriteAlign
                                    : full;
      kept = full - ready;
      if (out.buffer.size() >= grown_room(out)) {
        write_behind(out, ready, kept);
      } else {
        write_through(out, std::string_view(out.buffer.data(), ready));
        std::memmove(&out.buffer[0], out.buffer.data() + ready, kept);
      }
    }
    // From now on the room is the whole buffer behind what was kept, and
    // as large as it gets: the document is larger than was wanted.
    out.room_start = kept;
    if (out.buffer.size() < largest_room(out)) {
      out.buffer.resize(largest_room(out));
    }
    size = out.buffer.size() - kept;
    return &out.buffer[kept];
  }
  // Without a file the room's bytes stay, and the next room goes behind.
  out.buffer.resize(out.room_start + used);
  return room_behind_buffer(out, largest_room(out), size);
}

void close_room(OutputStream& out, std::size_t used) {
  out.buffer.resize(out.room_start + used);
  out.room_start = 0;
}

void write_block(OutputStream& out, std::string_view block) {
  if (out.closed) return;
  if (!has_file(out)) {
    out.buffer.append(block);
    return;
  }
  // As from the rooms, the file gets writes that end at multiples of
  // kWriteAlign in the document (see pass_room): the bytes up to the first
  // such place join what is buffered, and those past the last wait in the
  // buffer for the next block.
  const std::size_t start = out.written + out.buffer.size();
  const std::size_t end = start + block.size();
  const std::size_t cut = end - end % kWriteAlign;
  if (cut <= start) {
    out.buffer.append(block);
    return;
  }
  const std::size_t first =
      std::min(cut, (start + kWriteAlign - 1) / kWriteAlign * kWriteAlign);
  out.buffer.append(block.substr(0, first - start));
  if (!out.buffer.empty()) write_through(out, out.buffer);
  if (cut > first) write_through(out, block.substr(first - start, cut - first));
  out.buffer.assign(block.substr(cut - start));
}

void reserve_output_space(OutputStream& out, std::size_t size) {
  if (has_file(out) && !out.reserved)
    out.reserved = out.system->reserve_space(out.file, size);
}

bool close_output(OutputStream& out) {
  if (out.closed) return !out.failed;
  flush(out);
  settle_behind(out);
  // The document itself is whole either way: a failure here leaves only
  // unused space behind the file, which is not worth failing the run for.
  if (out.reserved) out.system->release_reserved_space(out.file);
  if (has_file(out) && !out.system->close(out.file) && !out.failed) {
    out.failed = true;
    out.error = out.system->last_error();
  }
  out.closed = true;
  return !out.failed;
}
