// The document being written. Bytes are collected in a buffer and handed to
// the file in large blocks, exactly as given: no line-break translation. A
// stream without a file only collects, which is how the tests read what a
// writer produced.
#ifndef MERVALE_OUTPUT_OUTPUT_STREAM_H_
#define MERVALE_OUTPUT_OUTPUT_STREAM_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

// How many bytes a stream collects before it hands them to the file.
constexpr std::size_t kDefaultFlushSize = 256 * 1024;

// A large document goes out in larger blocks: once kGrowAfter times the
// flush size has gone to the file, or from the start for a writer that
// expects that much, a writer's room grows to kGrowth times it. Larger writes
// cost the file system less per byte, but a small document would pay for
// the larger buffer's pages (docs/performance.md has the figures).
constexpr std::size_t kGrowAfter = 16;
constexpr std::size_t kGrowth = 4;

// A writer's full room goes to the file up to a multiple of this many bytes
// of the document, the rest staying for the next write (see pass_room):
// the file system then fills whole pages with each write.
constexpr std::size_t kWriteAlign = 64 * 1024;

struct OutputStream {
  platform::Platform* system = nullptr;
  std::string buffer;
  // A large document's full rooms are written behind (write_behind) while
  // the writer fills the next one: the block handed over last stays here,
  // untouched, until the next is handed over or the stream is closed.
  std::string spare;
  // A block was written behind and is not known to have reached the file.
  bool behind = false;
  // After the buffers, so that a stream that goes without close_output
  // closes its file, which waits for a block written behind, before the
  // block's buffer goes.
  platform::File file;
  // How many bytes are collected before they go to the file; at least 16.
  // The tests make it small to put the flushes where they want them.
  std::size_t flush_size = kDefaultFlushSize;
  // While a writer fills the buffer directly: where its room starts.
  std::size_t room_start = 0;
  // How many bytes have gone to the file so far.
  std::size_t written = 0;
  // Set by the first write that failed; later writes are dropped.
  bool failed = false;
  // The system's reason for that failure, when it gave one.
  std::string error;
  bool closed = false;
  // Disk space was set aside for the document (reserve_output_space).
  bool reserved = false;
};

// A stream that writes to an open file, which it now owns.
OutputStream output_to_file(platform::Platform& system, platform::File file);

// Appends bytes to the document.
void write_text(OutputStream& out, std::string_view text);

// Direct filling, for a writer that decodes straight into the buffer
// instead of handing over finished text. open_room gives a room at `room`
// behind what is buffered, of `size` bytes: about `wanted` (what the writer
// expects to write), at least 16 and at most `flush_size` (kGrowth times
// it for a large document, see above). pass_room takes the first `used`
// bytes of the room as part of the document (a stream with a file writes
// out what it holds, up to a multiple of kWriteAlign in the file when it
// holds twice that or more; once the rooms have grown, behind the writer's
// back, see `spare`) and gives a fresh room, now about as large as it
// gets. close_room
// takes the first `used` bytes and ends direct filling; write_text can be used
// again. Between open_room and close_room nothing else may write to the stream.
char* open_room(OutputStream& out, std::size_t wanted, std::size_t& size);
char* pass_room(OutputStream& out, std::size_t used, std::size_t& size);
void close_room(OutputStream& out, std::size_t used);

// Appends a finished block of the document, written to the file at once:
// for writers that fill blocks of their own instead of the stream's rooms.
void write_block(OutputStream& out, std::string_view block);

// The document will be about `size` bytes: where the file system gains by it,
// disk space for them is set aside before they are written, and
// close_output gives back what the document did not fill. Only for a
// stream whose file is new and empty.
void reserve_output_space(OutputStream& out, std::size_t size);

// Writes what is buffered and closes the file. Returns false when any write
// or the close failed, so that a lost document is never reported as
// written. Closing a closed stream does nothing and repeats the result.
bool close_output(OutputStream& out);

#endif  // MERVALE_OUTPUT_OUTPUT_STREAM_H_
