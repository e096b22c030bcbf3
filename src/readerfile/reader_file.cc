#include "readerfile/reader_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/trim.h"
#include "platform/platform.h"

namespace {

// Reads a reader file as text: carriage returns are dropped and a Ctrl-Z
// byte ends the text. A read delivers fewer characters than asked for only
// at the end of the text, never because carriage returns were dropped.
struct TextReader {
  TextReader(platform::Platform& sys, platform::File opened)
      : system(sys), file(std::move(opened)) {}
  platform::Platform& system;
  platform::File file;
  char raw[4096];
  std::size_t raw_pos = 0;
  std::size_t raw_size = 0;
  bool last_block = false;  // the block in `raw` ends at a Ctrl-Z
  bool ended = false;
};

std::size_t read_text(TextReader& reader, char* dst, std::size_t want) {
  std::size_t got = 0;
  while (got < want && !reader.ended) {
    if (reader.raw_pos == reader.raw_size) {
      if (reader.last_block) {
        reader.ended = true;
        break;
      }
      long n =
          reader.system.read_some(reader.file, reader.raw, sizeof reader.raw);
      if (n <= 0) {
        // A read error ends the text like the end of the file.
        reader.ended = true;
        break;
      }
      reader.raw_pos = 0;
      reader.raw_size = static_cast<std::size_t>(n);
      // A Ctrl-Z ends the text: this block, cut there, is the last.
      if (const void* z = std::memchr(reader.raw, '\x1a', reader.raw_size)) {
        reader.raw_size =
            static_cast<std::size_t>(static_cast<const char*>(z) - reader.raw);
        reader.last_block = true;
      }
      continue;
    }
    // Copy the span up to the next carriage return, and skip the run of
    // carriage returns there.
    const char* raw = reader.raw + reader.raw_pos;
    std::size_t span = std::min(reader.raw_size - reader.raw_pos, want - got);
    const void* cr = std::memchr(raw, '\r', span);
    if (cr != nullptr) {
      span = static_cast<std::size_t>(static_cast<const char*>(cr) - raw);
    }
    std::memcpy(dst + got, raw, span);
    got += span;
    reader.raw_pos += span;
    while (reader.raw_pos < reader.raw_size &&
           reader.raw[reader.raw_pos] == '\r') {
      ++reader.raw_pos;
    }
  }
  return got;
}

// Position of the first line that begins with `pattern` ("\nKEY:") in
// `text`, pointing at the key itself. In the file's first window the text's
// own start is a line start too.
std::size_t find_key_line(std::string_view text, std::string_view pattern,
                          bool first_window) {
  std::string_view at_start = pattern.substr(1);
  if (first_window && text.substr(0, at_start.size()) == at_start) return 0;
  std::size_t pos = text.find(pattern);
  return pos == std::string_view::npos ? pos : pos + 1;
}

}  // namespace

LookupResult lookup_key(platform::Platform& system, const std::string& path,
                        std::string_view key, std::string& value,
                        bool* opened) {
  // Only a regular file: a FIFO or a device of that name would keep the run
  // waiting, or reading, for ever.
  TextReader reader(
      system, system.open_for_reading(path, platform::ReadKind::kRegularFile));
  if (opened != nullptr) *opened = reader.file.is_open();
  if (!reader.file.is_open()) return LookupResult::KEY_ABSENT;

  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern.append("\n").append(key).append(":");

  constexpr std::size_t kCapacity = kSearchWindowSize - 1;
  char window[kSearchWindowSize];
  std::size_t carried = 0;
  bool first_window = true;
  std::size_t length;
  bool short_read;
  std::size_t key_pos;
  while (true) {
    const std::size_t asked = kCapacity - carried;
    const std::size_t got = read_text(reader, window + carried, asked);
    length = carried + got;
    window[length] = '\0';
    short_read = got < asked;
    std::string_view text(window, length);
    key_pos = find_key_line(text, pattern, first_window);
    if (key_pos != std::string_view::npos) break;
    if (short_read) return LookupResult::KEY_ABSENT;
    std::size_t last_break = text.rfind('\n');
    if (last_break == std::string_view::npos || last_break == 0) {
      return LookupResult::KEY_LINE_TOO_LONG;
    }
    // Keep the cut last line, with the line break before it, so that a key
    // line that straddles the windows is found in the next one.
    carried = length - last_break;
    std::memmove(window, window + last_break, carried);
    first_window = false;
  }

  const std::size_t value_start = key_pos + key.size() + 1;
  std::string_view rest(window + value_start, length - value_start);
  std::size_t line_end = rest.find('\n');
  std::string found(rest.substr(0, line_end));
  if (line_end == std::string_view::npos && !short_read) {
    // The value runs on past the window.
    while (true) {
      const std::size_t got = read_text(reader, window, kCapacity);
      std::string_view block(window, got);
      std::size_t end = block.find('\n');
      found.append(block.substr(0, end));
      if (end != std::string_view::npos || got < kCapacity) break;
    }
  }
  std::size_t nul = found.find('\0');
  if (nul != std::string::npos) found.resize(nul);
  trim_trailing_spaces(found);
  trim_leading_spaces(found);
  value = std::move(found);
  return LookupResult::KEY_FOUND;
}
