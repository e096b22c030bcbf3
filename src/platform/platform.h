// The operating system as Mervale sees it. Every call into the system goes
// through a Platform, which the driver is given: the real one for the
// running system (platform-posix.cc, platform-win32.cc), or a fake in the
// tests, which can then make a disk fill up or a shell go missing at will.
#ifndef MERVALE_PLATFORM_PLATFORM_H_
#define MERVALE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Platform;

// The character that separates directories in the paths this program makes.
#ifdef _WIN32
constexpr char kDirSeparator = '\\';
#else
constexpr char kDirSeparator = '/';
#endif

// True for a character that ends a directory name in a path a user typed:
// the separator, and on Windows also '/'.
bool is_dir_separator(char c);

// An open file. Move-only: the file is closed when its owner goes, unless
// it was closed before with Platform::close, so that no path through the
// program can leak a file or close one twice.
class File {
 public:
  File() = default;
  File(Platform* owner, long id) : owner_(owner), id_(id) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return owner_ != nullptr; }
  long id() const { return id_; }
  // For Platform::close: the file is no longer open.
  void mark_closed() {
    owner_ = nullptr;
    id_ = -1;
  }

 private:
  Platform* owner_ = nullptr;
  long id_ = -1;
};

// The whole contents of a file, held either in memory or in a read-only
// mapping of the file; `bytes` is valid while the Contents lives. Its size
// is the file's when it was read, fixed from then on: what the file gains
// later is not part of it, and nothing behind its last byte may be read.
struct Contents {
  std::string_view bytes;
  std::string storage;
  std::shared_ptr<void> mapping;
};

// What became of the file behind a Contents since read_to_end gave it.
struct ContentsState {
  // A read of the file failed: the bytes from the failing page on read as
  // NUL, and none of them is the file's.
  bool failed = false;
  // The system's words for the failure.
  std::string reason;
  // How many of the bytes, from the first, are still what the file holds:
  // all of them, or fewer when the file was cut short meanwhile (the bytes
  // past its new end read as NUL).
  std::size_t size = 0;
};

// What a file must be for open_for_reading to hand it out.
enum class ReadKind {
  kAny,          // anything readable but a directory: pipes and FIFOs too
  kRegularFile,  // a regular file only (a link to one too); never blocks on
                 // a FIFO and never opens a device
};

enum class CreateMode {
  kTruncate,   // create, or truncate an existing file
  kExclusive,  // create; fail if anything of that name exists
};

enum class CreateResult { kCreated, kExists, kFailed };

// What stands at a path, the path itself looked at: a symbolic link is a
// kOther, whatever it points to.
enum class PathKind {
  kNothing,       // no file of that name (its directory may be missing too)
  kRegularFile,   // a regular file that this program may write
  kReadOnlyFile,  // a regular file that this program may not write
  kOther,         // a directory, link, FIFO, device, ...; or can't tell
};

// The folders where Windows keeps programs' own files (its "known
// folders"): the user's roaming and local application data, and the
// application data of every user.
enum class KnownFolder { kRoamingAppData, kLocalAppData, kProgramData };

class Platform {
 public:
  virtual ~Platform() = default;

  // The full path of the running program, from the first command-line word.
  // A word holding a separator is the path itself. A bare name was found by
  // the shell through PATH: the first PATH entry holding an executable file
  // of that name gives the path. Where none does, where PATH is unset and
  // for an empty word, the program's own file (executable_path) is the
  // path. The path holds a separator, or is empty when none of these
  // tells where the program is.
  virtual std::string program_path(std::string_view argv0) = 0;

  // Opens an existing file for reading. A directory, or anything that can't
  // be opened (or is not what `kind` asks for), gives a closed File.
  virtual File open_for_reading(const std::string& path,
                                ReadKind kind = ReadKind::kAny) = 0;

  // Reads up to `size` bytes; returns the count read, 0 at the end of the
  // file, -1 on a read error. Interrupted reads are retried.
  virtual long read_some(const File& file, char* buffer, std::size_t size) = 0;

  // Gives the bytes from the current position to the end of the file in
  // `contents`, and leaves the position at the end. A regular file may be
  // mapped read-only instead of copied; should it shrink while mapped, the
  // bytes past its new end read as NUL. Pipes and FIFOs are read to their
  // end, since no length is trusted. Returns false on a read error.
  virtual bool read_to_end(const File& file, Contents& contents) = 0;

  // What became of the file behind `contents` since read_to_end gave it.
  // Bytes read into memory stay as they were read; mapped bytes may have
  // been cut short or failed to read since.
  virtual ContentsState contents_state(const Contents& contents) = 0;

  // Creates a file for writing; on kCreated `file` holds the open file. A
  // file made new is for its owner alone; one that existed keeps its
  // permissions.
  virtual CreateResult create_for_writing(const std::string& path,
                                          CreateMode mode, File& file) = 0;

  // Creates a new, empty file for writing in the directory of `target`,
  // under a name that no file there had, which goes to `name`. Only its
  // owner may read or write it until set_permissions says otherwise. Until
  // it is replaced or removed it counts as unfinished (note_unfinished).
  // Returns false (with `file` closed) when no such file could be made.
  virtual bool create_temporary_beside(const std::string& target,
                                       std::string& name, File& file) = 0;

  // Gives an open file the permissions of the file at `model` (and, where
  // the system allows it, its owner); with an empty `model`, the
  // permissions a newly created file gets here by default. Returns false
  // when the permissions could not be set.
  virtual bool set_permissions(const File& file, const std::string& model) = 0;

  // Enters `path`, a file this run is still writing, as unfinished: a run
  // that ends early removes it, whether through remove_temporaries() or
  // by a signal that ends the program from outside (on POSIX SIGTERM,
  // SIGINT and SIGHUP, which then end it as they would have). Until
  // note_finished, or until the file is replaced or removed here.
  virtual void note_unfinished(const std::string& path) = 0;
  virtual void note_finished(const std::string& path) = 0;

  // True when writing through `path` would follow another user's planted
  // entry: a symbolic link or FIFO owned by neither this user nor the
  // directory's owner, in a directory that everyone may write and only
  // owners may delete from (as /tmp). What some kernels refuse of their
  // own accord; false wherever the system has no such thing.
  virtual bool foreign_in_shared_directory(const std::string& path) = 0;

  // Puts the closed file `from` in the place of `to` in one step: whoever
  // opens `to` finds either what was there before or the whole of `from`.
  // A file, link or other entry named `to` is replaced itself, never what a
  // link points to. Returns false, leaving both as they were, on failure.
  virtual bool replace_file(const std::string& from, const std::string& to) = 0;

  // Removes the file (or link) named `path`. Returns false on failure.
  virtual bool remove_file(const std::string& path) = 0;

  // What stands at `path`.
  virtual PathKind path_kind(const std::string& path) = 0;

  // Writes all `size` bytes, retrying short writes. Returns false on failure.
  virtual bool write_all(const File& file, const char* data,
                         std::size_t size) = 0;
  // Writing that may go on while the caller goes on: hands `size` bytes at
  // `data` to `file` and may return before they are written. Blocks handed
  // over reach the file one after the other, in the order handed. The
  // bytes must stay as they are until the next write_behind or
  // finish_writes for the file has returned, and nothing else may be
  // written to the file, or another file written behind, until
  // finish_writes. Returns false when a block handed over before could
  // not be written (this one is then dropped), with last_error() telling
  // why. Where the system gains nothing by it, the bytes are written at
  // once, as write_all does.
  virtual bool write_behind(const File& file, const char* data,
                            std::size_t size) {
    return write_all(file, data, size);
  }
  // Waits until every block handed to write_behind for `file` is written.
  // Returns false when one of them could not be, with last_error() telling
  // why.
  virtual bool finish_writes(const File& file) {
    static_cast<void>(file);
    return true;
  }

  // Work beside the caller: runs `task` on a thread of its own and returns
  // true, where a second processor makes that pay; returns false with
  // nothing started elsewhere (one processor, a task already beside, no
  // thread to be had), and the caller then does the work itself. The task
  // must not call the platform or let an exception out. join_beside
  // waits until it has ended; one must be called before the next
  // start_beside.
  virtual bool start_beside(std::function<void()> task) {
    static_cast<void>(task);
    return false;
  }
  virtual void join_beside() {}

  // Sets aside disk space for the first `size` bytes of `file`, an empty
  // regular file just opened for writing, where the system and its file
  // system make writing them cheaper that way. The file's size does not
  // change. Returns true when space was set aside; elsewhere, and for other
  // files, it does nothing and returns false.
  virtual bool reserve_space(const File& file, std::uint64_t size) = 0;

  // Gives back what reserve_space set aside past the end of `file`; its
  // contents and size stay as they are. Returns false on failure.
  virtual bool release_reserved_space(const File& file) = 0;

  // Closes a file. Returns false when the system reports an error (for an
  // output file this may be the first sign that its data did not reach
  // disk). The file is closed either way.
  virtual bool close(File& file) = 0;

  // True when anything of that name exists, a dangling link included; false
  // also where the system can't tell.
  virtual bool path_exists(const std::string& path) = 0;

  // Runs one command line through the system's command interpreter with the
  // program's standard streams, and waits until it has ended. Returns true
  // when the interpreter was started; `status` then holds the exit status
  // it ended with (on POSIX 128 + N when signal N ended it, as the shell
  // tells; 127 when the shell found no such command).
  virtual bool run_command_line(const std::string& command_line,
                                int& status) = 0;

  // Runs the program `words[0]`, looked for through PATH as the command
  // interpreter looks for a command, with the other words as its
  // arguments, without the interpreter, and waits until it has ended.
  // Returns true when it was started, with `status` as for
  // run_command_line. False when it could not be started: no such program
  // (a shell builtin, say), or a file the system can't load itself; and
  // always where every command goes through the interpreter (Windows).
  virtual bool run_program(const std::vector<std::string>& words,
                           int& status) = 0;

  // True when `path` names a directory, or a link to one.
  virtual bool is_directory(const std::string& path) = 0;

  // Standard input and standard output as files of their own, for data
  // read from standard input and a document written to standard output.
  // Each call gives a new File that shares the stream's position; closing
  // it leaves the stream itself open. A closed File (with last_error set)
  // when the stream can't be had.
  virtual File standard_input() = 0;
  virtual File standard_output() = 0;

  // Writes text to standard error, unbuffered. A failed write is dropped.
  virtual void write_stderr(std::string_view text) = 0;

  // Writes text to standard output, unbuffered. Returns false when it could
  // not be written whole.
  virtual bool write_stdout(std::string_view text) = 0;

  // The system's words for why the last failed call failed ("No such file
  // or directory"); empty when it gave none.
  virtual std::string last_error() = 0;

  // True when the last failed call failed because the system does not let
  // this user do it there: no permission, or a read-only file system.
  virtual bool last_failure_was_refusal() = 0;

  // The value of an environment variable; none when it is not set.
  virtual std::optional<std::string> environment_variable(
      const std::string& name) = 0;

  // The full path of the running program's own file as the system records
  // it, every symbolic link resolved; empty where the system does not tell.
  virtual std::string executable_path() = 0;

  // `path` as an absolute path with every symbolic link, "." and ".."
  // resolved, and no trailing separator; empty when it does not exist or
  // can't be resolved.
  virtual std::string real_path(const std::string& path) = 0;

  // Makes `path` a directory for this user's private files: creates it, and
  // any missing directory above it, with access for the user alone (0700).
  // Returns true when `path` then is a directory owned by the user and not
  // a symbolic link; false otherwise, and when it can't be created.
  virtual bool make_private_directory(const std::string& path) = 0;

  // Converts `bytes`, text in the encoding that `encoding` names (a
  // canonical name of the Encoding Standard that browsers follow, such as
  // "Shift_JIS" or "EUC-KR"), to UTF-8 in `utf8`. Returns false, with
  // `utf8` cleared, when the system can't convert from that encoding or
  // `bytes` is not whole, valid text in it.
  virtual bool convert_to_utf8(std::string_view encoding,
                               std::string_view bytes, std::string& utf8) = 0;

  // Opens the file at `path` for reading and writing, creating it when
  // there is none (`created` then says so), and waits until this program
  // holds an exclusive lock on it, which the close releases. Every program
  // that takes the lock so takes turns with the others. A file that another
  // holder of the lock put in the place of the one opened while this call
  // waited (replace_file) is opened and locked in its turn, so the lock
  // held is always that of the file now at `path`. The position is at the
  // start. Returns false, with `file` closed, on failure.
  virtual bool open_locked(const std::string& path, File& file,
                           bool& created) = 0;

  // The size of an open file. Returns false on failure.
  virtual bool file_size(const File& file, std::uint64_t& size) = 0;

  // Moves the position of an open file to `offset` bytes from its start.
  virtual bool seek(const File& file, std::uint64_t offset) = 0;

  // Cuts an open file back to its first `size` bytes.
  virtual bool truncate(const File& file, std::uint64_t size) = 0;

  // Where the system keeps `folder`, without a trailing separator (on
  // Windows from SHGetKnownFolderPath, whatever the environment says); none
  // on a system without such folders, or where it can't tell.
  virtual std::optional<std::string> known_folder(KnownFolder folder) {
    static_cast<void>(folder);
    return std::nullopt;
  }
};

// The platform of the running system. The first call readies the process:
// each of standard input, output and error that is closed is opened on the
// null device, so that no file the program opens later takes its place and
// no message lands in a document; and a write to a pipe that nobody reads
// any more fails instead of ending the program (a command it runs starts
// with the signal handling the program itself was started with).
Platform& system_platform();

// Removes the unfinished files of the running system's platform (temporary
// files neither replaced nor removed yet, and files noted unfinished). For
// a program that has to end at once; it allocates nothing.
void remove_temporaries();

// The words of the program's command line, in UTF-8, from main's arguments.
// Where the system hands main its words in another character set (on
// Windows, the ANSI code page, which can't spell every file name), they
// are taken from the system's own copy of the command line instead.
std::vector<std::string> command_line_words(int argc, char** argv);

// Replaces the six trailing 'X' of `pattern` by two letters, a point and
// three letters, taking the first name in alphabetical order from "AA.AAA"
// (last letter changing fastest) for which `system` reports nothing yet.
// Returns the empty text when the pattern does not end in six 'X' or every
// name is taken.
std::string unique_name(Platform& system, const std::string& pattern);

// Appends everything from the file's current position to its end to
// `text`, through `system.read_some`. Works on pipes and FIFOs, since it
// never trusts a length. On a read error `text` is emptied and the result
// is false.
bool append_rest_of_file(Platform& system, const File& file, std::string& text);

// Settles what the bytes of `contents` are: asks contents_state, and where
// the file was cut short, or `keep_copy` asks for it, makes `contents` a
// copy in memory of the bytes that are still the file's, which no later
// change of the file reaches. Returns the state, its size that of the
// bytes kept.
ContentsState settle_contents(Platform& system, Contents& contents,
                              bool keep_copy = false);

// Text that the command interpreter reads back as exactly `word`.
std::string quote_for_shell(std::string_view word);

}  // namespace platform

#endif  // MERVALE_PLATFORM_PLATFORM_H_
