#include "readerfile/reader_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/report.h"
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
  bool failed = false;  // a read failed: what was read is not the file
  std::string error;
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
        reader.ended = true;
        if (n < 0) {
          reader.failed = true;
          reader.error = reader.system.last_error();
        }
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

// A key line's value as the file gives it: cut at a NUL, without leading
// and trailing spaces.
void settle_found(KeyLookup& lookup) {
  std::size_t nul = lookup.value.find('\0');
  if (nul != std::string::npos) lookup.value.resize(nul);
  trim_trailing_spaces(lookup.value);
  trim_leading_spaces(lookup.value);
  lookup.result = LookupResult::KEY_FOUND;
}

}  // namespace

bool lookup_keys(platform::Platform& system, const std::string& path,
                 std::vector<KeyLookup>& keys) {
  for (KeyLookup& lookup : keys) {
    lookup.result = LookupResult::KEY_ABSENT;
    lookup.value.clear();
  }
  // Only a regular file: a FIFO or a device of that name would keep the run
  // waiting, or reading, for ever.
  TextReader reader(
      system, system.open_for_reading(path, platform::ReadKind::kRegularFile));
  if (!reader.file.is_open()) return false;

  // "\nKEY:" for each key, and whether its result is settled.
  std::vector<std::string> patterns;
  std::vector<bool> settled(keys.size(), false);
  for (const KeyLookup& lookup : keys) {
    patterns.push_back("\n" + std::string(lookup.key) + ":");
  }
  std::size_t pending = keys.size();
  // Every key still looked for ends with `result`.
  auto settle_pending = [&](LookupResult result) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (!settled[k]) keys[k].result = result;
    }
    pending = 0;
  };

  constexpr std::size_t kCapacity = kSearchWindowSize - 1;
  char window[kSearchWindowSize];
  std::size_t carried = 0;
  bool first_window = true;
  while (pending > 0) {
    const std::size_t asked = kCapacity - carried;
    const std::size_t got = read_text(reader, window + carried, asked);
    const std::size_t length = carried + got;
    window[length] = '\0';
    const bool short_read = got < asked;
    std::string_view text(window, length);

    // The key whose line runs on past the window, and where that line
    // starts; at most one can, the window's last line.
    std::size_t running = keys.size();
    std::size_t running_start = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (settled[k]) continue;
      const std::size_t key_pos =
          find_key_line(text, patterns[k], first_window);
      if (key_pos == std::string_view::npos) continue;
      const std::size_t value_start = key_pos + keys[k].key.size() + 1;
      std::string_view rest = text.substr(value_start);
      const std::size_t line_end = rest.find('\n');
      keys[k].value.assign(rest.substr(0, line_end));
      settled[k] = true;
      --pending;
      if (line_end == std::string_view::npos && !short_read) {
        running = k;
        running_start = key_pos;
      } else {
        settle_found(keys[k]);
      }
    }

    if (running < keys.size()) {
      // Read the rest of that line into its value; whatever follows its
      // line break is carried, with the break, into the next window.
      std::size_t line_length = length - running_start;
      bool file_ended = false;
      carried = 0;
      while (true) {
        const std::size_t block_size = read_text(reader, window, kCapacity);
        std::string_view block(window, block_size);
        const std::size_t end = block.find('\n');
        keys[running].value.append(block.substr(0, end));
        if (end != std::string_view::npos) {
          line_length += end;
          carried = block_size - end;
          std::memmove(window, window + end, carried);
          break;
        }
        line_length += block_size;
        if (block_size < kCapacity) {
          file_ended = true;
          break;
        }
      }
      settle_found(keys[running]);
      // For the keys still looked for, that line is one before theirs, and
      // so must fit in the window like any other.
      const std::size_t longest_line =
          first_window && running_start == 0 ? kCapacity - 1 : kCapacity - 2;
      if (pending > 0 && line_length > longest_line) {
        settle_pending(LookupResult::KEY_LINE_TOO_LONG);
      } else if (file_ended) {
        settle_pending(LookupResult::KEY_ABSENT);
      }
      first_window = false;
      continue;
    }

    if (pending == 0) break;
    if (short_read) {
      settle_pending(LookupResult::KEY_ABSENT);
      break;
    }
    std::size_t last_break = text.rfind('\n');
    if (last_break == std::string_view::npos || last_break == 0) {
      settle_pending(LookupResult::KEY_LINE_TOO_LONG);
      break;
    }
    // Keep the cut last line, with the line break before it, so that a key
    // line that straddles the windows is found in the next one.
    carried = length - last_break;
    std::memmove(window, window + last_break, carried);
    first_window = false;
  }
  system.close(reader.file);
  // A file that failed to read counts as one that can't be read at all:
  // no key comes from the part that was read.
  if (reader.failed) {
    report(system, "could not read reader file " + quoted(path), reader.error);
    for (KeyLookup& lookup : keys) {
      lookup.result = LookupResult::KEY_ABSENT;
      lookup.value.clear();
    }
    return false;
  }
  return true;
}

LookupResult lookup_key(platform::Platform& system, const std::string& path,
                        std::string_view key, std::string& value) {
  std::vector<KeyLookup> keys(1);
  keys[0].key = key;
  lookup_keys(system, path, keys);
  if (keys[0].result == LookupResult::KEY_FOUND) {
    value = std::move(keys[0].value);
  }
  return keys[0].result;
}
