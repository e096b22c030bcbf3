// The reader-file lookup against a plain reference, on files written from
// the fuzzer's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "check.h"
#include "readerfile/reader_file.h"

namespace {

const std::string& scratch_path() {
  static const std::string path =
      (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
      std::string("/mervale-fuzz-") + std::to_string(getpid()) + ".mvr";
  return path;
}

void write_scratch(const std::string& contents) {
  std::ofstream out(scratch_path(), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The text as the lookup sees it: carriage returns dropped, cut at Ctrl-Z.
std::string as_text(const std::string& raw) {
  std::string text;
  for (char c : raw) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  return text;
}

// The first line that begins with the key and a colon; its value is the
// rest of the line, cut at a NUL, without leading and trailing spaces.
LookupResult reference(const std::string& text, const std::string& key,
                       std::string& value) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      value = line.substr(key.size() + 1);
      value = value.substr(0, value.find('\0'));
      std::size_t first = value.find_first_not_of(' ');
      value =
          first == std::string::npos
              ? ""
              : value.substr(first, value.find_last_not_of(' ') - first + 1);
      return LookupResult::KEY_FOUND;
    }
    pos = end + 1;
  }
  return LookupResult::KEY_ABSENT;
}

std::size_t longest_line(const std::string& text) {
  std::size_t longest = 0, pos = 0;
  while (true) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    longest = std::max(longest, end - pos);
    if (end == text.size()) return longest;
    pos = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(bytes), size);
  const std::string text = as_text(raw);
  for (const std::string key : {"READER", "FORCEPAR"}) {
    write_scratch(raw);
    std::string value;
    LookupResult got =
        lookup_key(platform::system_platform(), scratch_path(), key, value);
    // A text that fills the whole window is not one that fits in it: with
    // no line break in it, it is a line too long for the window.
    if (text.size() < kSearchWindowSize - 1) {
      std::string expected_value;
      LookupResult expected = reference(text, key, expected_value);
      check(got == expected, "result differs from the reference");
      check(got != LookupResult::KEY_FOUND || value == expected_value,
            "value differs from the reference");
    }
    // Where every line is short, moving the window boundaries by putting
    // lines in front changes nothing.
    if (longest_line(text) < 2000 && got != LookupResult::KEY_LINE_TOO_LONG) {
      const std::size_t shift = size % 97 + 1;
      std::string prefix;
      while (prefix.size() < 4000 + shift)
        prefix += "#" + std::string(shift, '-') + "\n";
      write_scratch(prefix + raw);
      std::string shifted_value;
      LookupResult shifted = lookup_key(platform::system_platform(),
                                        scratch_path(), key, shifted_value);
      check(shifted == got, "result depends on the window boundaries");
      check(got != LookupResult::KEY_FOUND || shifted_value == value,
            "value depends on the window boundaries");
    }
  }
  return 0;
}
