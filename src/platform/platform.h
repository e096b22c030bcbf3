// The operating system as Mervale sees it. Every call into the system goes
// through these functions, so that another system's layer can stand beside
// platform-posix.cc without touching the rest of the program.
#ifndef MERVALE_PLATFORM_PLATFORM_H_
#define MERVALE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The character that separates directories in a path.
constexpr char kDirSeparator = '/';

// A file opened by this layer; -1 when none is open.
using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// The full path of the running program, from the first command-line word.
// A word holding a separator is the path itself. A bare name was found by
// the shell through PATH: the first PATH entry holding an executable file of
// that name gives the path. Where none does, the bare name is returned.
std::string program_path(std::string_view argv0);

// Opens an existing file for reading. A directory, or anything that can't be
// opened, gives kNoFile.
FileHandle open_for_reading(const std::string& path);

// Reads up to `size` bytes; returns the count read, 0 at the end of the
// file, -1 on a read error. Interrupted reads are retried.
long read_some(FileHandle file, char* buffer, std::size_t size);

// Reads from the current position to the end of the file into `contents`
// (replacing what it held). Works on pipes and FIFOs, since it never trusts
// a length. Returns false on a read error.
bool read_to_end(FileHandle file, std::string& contents);

enum class CreateMode {
  kTruncate,   // create, or truncate an existing file
  kExclusive,  // create; fail if a file of that name exists
};

enum class CreateResult { kCreated, kExists, kFailed };

// Creates a file for writing; on kCreated `file` holds the open handle.
CreateResult create_for_writing(const std::string& path, CreateMode mode,
                                FileHandle& file);

// Writes all `size` bytes, retrying short writes. Returns false on failure.
bool write_all(FileHandle file, const char* data, std::size_t size);

// Closes a file. Returns false when the system reports an error (for an
// output file this may be the first sign that its data did not reach disk).
bool close_file(FileHandle file);

// True when anything of that name exists, a dangling link included; false
// also where the system can't tell.
bool path_exists(const std::string& path);

// Replaces the six trailing 'X' of `pattern` by two letters, a point and
// three letters, taking the first name in alphabetical order from "AA.AAA"
// (last letter changing fastest) for which nothing exists yet. Returns the
// empty text when the pattern does not end in six 'X' or every name is
// taken.
std::string unique_name(const std::string& pattern);

// Runs one command line through the system's command interpreter (/bin/sh
// -c) with the program's standard streams, and waits until it has ended.
// Returns 0 when the interpreter was started, -1 when it could not be. The
// command's own exit status is not reported.
int run_command_line(const std::string& command_line);

// Writes text to standard error, unbuffered.
void write_stderr(std::string_view text);

}  // namespace platform

#endif  // MERVALE_PLATFORM_PLATFORM_H_
