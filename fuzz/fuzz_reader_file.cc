// The reader-file lookup against a plain reference, on files written from
// the fuzzer's bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
// rest of the line, cut at a NUL, without leading and trailing spaces. A
// line before it that does not fit the window (the first may hold 4,094
// characters, a later one 4,093) ends the search.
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
    const std::size_t fits =
        pos == 0 ? kSearchWindowSize - 2 : kSearchWindowSize - 3;
    if (line.size() > fits) return LookupResult::KEY_LINE_TOO_LONG;
    pos = end + 1;
  }
  return LookupResult::KEY_ABSENT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string raw(reinterpret_cast<const char*>(bytes), size);
  const std::string text = as_text(raw);
  // Short key names, so that the fuzzer meets them often.
  const std::string names[] = {"READER", "FORCEPAR", "A", "AB"};
  write_scratch(raw);
  std::vector<KeyLookup> keys;
  for (const std::string& name : names)
    keys.push_back({name, {}, {}});
  check(lookup_keys(platform::system_platform(), scratch_path(), keys),
        "the file did not open");
  for (const KeyLookup& got : keys) {
    std::string expected_value;
    LookupResult expected =
        reference(text, std::string(got.key), expected_value);
    check(got.result == expected, "result differs from the reference");
    check(got.result != LookupResult::KEY_FOUND || got.value == expected_value,
          "value differs from the reference");
  }
  // One key alone is found as among the others.
  for (const KeyLookup& among : keys) {
    std::string value;
    LookupResult alone = lookup_key(platform::system_platform(), scratch_path(),
                                    among.key, value);
    check(alone == among.result, "one key alone gives another result");
    check(alone != LookupResult::KEY_FOUND || value == among.value,
          "one key alone gives another value");
  }
  // Moving the window boundaries by putting short lines in front changes
  // nothing but what the reference says it changes.
  const std::size_t shift = size % 97 + 1;
  std::string prefix;
  while (prefix.size() < 4000 + shift)
    prefix += "#" + std::string(shift, '-') + "\n";
  write_scratch(prefix + raw);
  std::vector<KeyLookup> shifted = keys;
  lookup_keys(platform::system_platform(), scratch_path(), shifted);
  for (const KeyLookup& got : shifted) {
    std::string expected_value;
    LookupResult expected =
        reference(prefix + text, std::string(got.key), expected_value);
    check(got.result == expected, "result depends on the window boundaries");
    check(got.result != LookupResult::KEY_FOUND || got.value == expected_value,
          "value depends on the window boundaries");
  }
  return 0;
}
