// The option walk on words from the fuzzer's bytes (separated by NUL):
// it ends, and each word changes only what the option table says.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "platform/platform.h"
#include "run/options.h"

namespace {

// The option walk only reports on standard error; anything else it asked
// of the system would be a fault.
class MessageRecorder : public platform::Platform {
 public:
  // The messages of one run gathered in order without separators; they are searched once the walk
  // is over.
  std::string err;
  void write_stderr(std::string_view text) override { err.append(text); }
  // The overrides below share untouched(), which fails the check before any value is handed back.
  // Where a string is wanted, its empty result is passed on as it is.
  std::string program_path(std::string_view) override { return untouched(); }
  platform::File open_for_reading(const std::string&,
                                  platform::ReadKind) override {
    // A type that can't be made from the string needs a separate call first; the return after it
    // only satisfies the signature.
    untouched();
    return platform::File();
  }
  long read_some(const platform::File&, char*, std::size_t) override {
    untouched();
    return -1;
  }
  platform::ContentsState contents_state(const platform::Contents&) override {
    untouched();
    return platform::ContentsState();
  }
  bool read_to_end(const platform::File&, platform::Contents&) override {
    // The call is what matters here: untouched() yields an empty string, so empty() turns it into
    // the bool that the signature needs, which would be true.
    return untouched().empty();
  }
  platform::CreateResult create_for_writing(const std::string&,
                                            platform::CreateMode,
                                            platform::File&) override {
    untouched();
    return platform::CreateResult::kFailed;
  }
  bool create_temporary_beside(const std::string&, std::string&,
                               platform::File&) override {
    return untouched().empty();
  }
  bool set_permissions(const platform::File&, const std::string&) override {
    return untouched().empty();
  }
  void note_unfinished(const std::string&) override { untouched(); }
  void note_finished(const std::string&) override { untouched(); }
  bool foreign_in_shared_directory(const std::string&) override {
    return untouched().empty();
  }
  bool replace_file(const std::string&, const std::string&) override {
    return untouched().empty();
  }
  bool remove_file(const std::string&) override { return untouched().empty(); }
  platform::PathKind path_kind(const std::string&) override {
    untouched();
    return platform::PathKind::kOther;
  }
  bool write_all(const platform::File&, const char*, std::size_t) override {
    return untouched().empty();
  }
  bool reserve_space(const platform::File&, std::uint64_t) override {
    return untouched().empty();
  }
  bool release_reserved_space(const platform::File&) override {
    return untouched().empty();
  }
  bool close(platform::File&) override { return untouched().empty(); }
  bool path_exists(const std::string&) override { return untouched().empty(); }
  bool run_command_line(const std::string&, int&) override {
    return untouched().empty();
  }
  bool run_program(const std::vector<std::string>&, int&) override {
    return untouched().empty();
  }
  bool is_directory(const std::string&) override { return untouched().empty(); }
  platform::File standard_input() override {
    untouched();
    return platform::File();
  }
  platform::File standard_output() override {
    untouched();
    return platform::File();
  }
  bool write_stdout(std::string_view) override { return untouched().empty(); }
  // Apart from write_stderr, this is the only override that doesn't fail the check, so the walk
  // may ask for the error text and gets an empty one.
  std::string last_error() override { return std::string(); }
  bool last_failure_was_refusal() override { return untouched().empty(); }
  std::optional<std::string> environment_variable(const std::string&) override {
    untouched();
    return std::nullopt;
  }
  std::string executable_path() override { return untouched(); }
  std::string real_path(const std::string&) override { return untouched(); }
  bool make_private_directory(const std::string&) override {
    return untouched().empty();
  }
  bool convert_to_utf8(std::string_view, std::string_view,
                       std::string&) override {
    return untouched().empty();
  }
  bool open_locked(const std::string&, platform::File&, bool&) override {
    return untouched().empty();
  }
  bool file_size(const platform::File&, std::uint64_t&) override {
    return untouched().empty();
  }
  bool seek(const platform::File&, std::uint64_t) override {
    return untouched().empty();
  }
  bool truncate(const platform::File&, std::uint64_t) override {
    return untouched().empty();
  }

 private:
  std::string untouched() {
    check(false, "the option walk asked the system for more than a message");
    return std::string();
  }
};

// Equality on these seven values only. A setting that an option newly changes must be added here
// and to the switch below, or a difference in it goes unnoticed.
bool same(const RunSettings& a, const RunSettings& b) {
  return a.html_mode == b.html_mode && a.data_style == b.data_style &&
         a.line_terminator == b.line_terminator &&
         a.output.kind == b.output.kind && a.output.path == b.output.path &&
         a.output_ext == b.output_ext && a.data_file_name == b.data_file_name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> storage;
  std::size_t pos = 0;
  // The bound includes the end of the input, so empty input still gives one empty word, and "-t"
  // followed by a NUL gives "-t" and "". Whatever follows the 64th word is ignored.
  while (pos <= input.size() && storage.size() < 64) {
    std::size_t end = input.find('\0', pos);
    // The last word runs to the end of the input; pos then becomes size + 1, which ends the loop.
    if (end == std::string::npos) end = input.size();
    storage.push_back(input.substr(pos, end - pos));
    pos = end + 1;
  }
  // These views point into storage, which must not grow or change from here on.
  std::vector<std::string_view> words(storage.begin(), storage.end());

  RunSettings walked;
  MessageRecorder recorder;
  walk_options(walked, words, recorder);

  // The reference: the option table applied word by word.
  RunSettings expected;
  std::size_t unknown = 0;
  for (std::size_t i = 0; i < words.size();) {
    std::string_view w = words[i];
    // An option at the very end gets an empty argument: a final "-o" gives kFile with an empty
    // path, and the step of two then leaves the loop.
    std::string next = i + 1 < words.size() ? storage[i + 1] : "";
    // The first word that is empty, a lone "-" or without a leading dash is the data file name and
    // ends the walk. With "-t", "x", "-u" the name is "x" and the line terminator stays "\r\n".
    if (w.empty() || w[0] != '-' || w == "-") {
      expected.data_file_name = std::string(w);
      break;
    }
    // Only the character after the dash counts, in either case: setting bit 0x20 turns 'T' (0x54)
    // into 't' (0x74), so "-Txyz" acts as "-t".
    char c = w.size() > 1 ? static_cast<char>(w[1] | 0x20) : '\0';
    if (w.size() > 1 && !(w[1] >= 'A' && w[1] <= 'Z') &&
        !(w[1] >= 'a' && w[1] <= 'z'))
      c = '\0';
    // Words consumed by this option; those with an argument raise it to 2.
    std::size_t used = 1;
    switch (c) {
      case 't':
        expected.line_terminator = "\r\n";
        break;
      case 'u':
        expected.line_terminator = "\n";
        break;
      case 'm':
        expected.line_terminator = "\r";
        break;
      case 'h':
        // The four mode options h, n, j and c each set both fields, so the last one wins: "-j"
        // then "-h" leaves HTML mode on and the data style at kNone.
        expected.html_mode = true;
        expected.data_style = DataStyle::kNone;
        break;
      case 'n':
        expected.html_mode = false;
        expected.data_style = DataStyle::kNone;
        break;
      case 'j':
        expected.html_mode = false;
        expected.data_style = DataStyle::kJson;
        break;
      case 'c':
        expected.html_mode = false;
        expected.data_style = DataStyle::kCsv;
        break;
      case 'a':
        // Kind and path are replaced together, so of several a, o and d options the last decides.
        // The argument is taken even if it looks like an option: "-a" then "-t" appends to a file
        // named "-t" and leaves the line terminator alone.
        expected.output = {OutputTarget::Kind::kAppend, next};
        used = 2;
        break;
      case 'o':
        expected.output = {OutputTarget::Kind::kFile, next};
        used = 2;
        break;
      case 'd':
        expected.output = {OutputTarget::Kind::kDirectory, next};
        used = 2;
        break;
      case 'e':
        expected.output_ext = next;
        used = 2;
        break;
      default:
        // No setting changes and just this word is skipped, so a word behind it is read as an
        // option or file name of its own.
        ++unknown;
    }
    i += used;
  }
  check(same(walked, expected), "settings differ from the option table");
  const std::string& messages = recorder.err;
  std::size_t count = 0;
  // Restarting one character past each match finds every occurrence in the joined messages.
  for (std::size_t p = messages.find("Mervale: unknown parameter \"");
       p != std::string::npos;
       p = messages.find("Mervale: unknown parameter \"", p + 1)) {
    ++count;
  }
  // A lower bound, not equality: a message that repeats a word from the input could contain the
  // searched phrase itself and raise the count.
  check(count >= unknown, "unknown options not reported");
  return 0;
}
