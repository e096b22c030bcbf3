// A platform that keeps its files in memory and fails on request, so that a
// whole run can be tried in process against faults that a real system gives
// only rarely: a read error half-way, a full disk, a failing close, a shell
// that won't start, a name taken between the check and the create, a FIFO
// where a reader file should be.
#ifndef MERVALE_TESTS_FAKE_PLATFORM_H_
#define MERVALE_TESTS_FAKE_PLATFORM_H_

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

class FakePlatform : public platform::Platform {
 public:
  // The file system: regular files by full path, and directories.
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  // Names that stand for something other than a regular file: a link, a
  // FIFO, a device. Reading one gives what `files` holds for it; writing to
  // one (in place) puts the bytes there.
  std::set<std::string> specials;
  // Regular files this program may not write.
  std::set<std::string> read_only;
  // Specials that another user planted in a shared directory.
  std::set<std::string> planted;
  // Files the run noted as unfinished and has not finished, replaced or
  // removed: a run must leave none.
  std::set<std::string> unfinished;
  // Every special opened without asking for a regular file: on a real
  // system such an open of a FIFO can wait for ever.
  std::vector<std::string> waiting_opens;
  // What program_path returns, whatever the first word.
  std::string program = "/prog/mervale";
  // Everything written to standard error, and every command line run.
  std::string err;
  std::string out;
  std::vector<std::string> commands;
  // What standard input holds; what standard output gets goes to `out`,
  // whether through write_stdout or a File from standard_output().
  std::string in;
  // The path an open standard stream is kept under, which no file has; as
  // read_fails_path, it makes standard input fail.
  static constexpr const char* kStandardInput = "<standard input>";
  static constexpr const char* kStandardOutput = "<standard output>";

  // The environment; what executable_path returns ("" where the system
  // does not tell); real_path maps these paths, and returns any other
  // without its trailing separators.
  std::map<std::string, std::string> environment;
  std::string executable;
  std::map<std::string, std::string> real_paths;
  // The known folders of a Windows-like system; none on a POSIX one.
  std::map<platform::KnownFolder, std::string> known_folders;
  // Directories that refuse new files (no permission), and directories
  // that exist but are someone else's (or symbolic links): neither serves
  // as a private directory.
  std::set<std::string> refusing_directories;
  std::set<std::string> foreign_directories;
  // The mode of files and directories (0640); one without an entry has
  // the default mode of a new file.
  std::map<std::string, int> modes;

  // With `reserves_space`, reserve_space sets space aside for any empty
  // file: every such call is listed in `reservations`, and the paths whose
  // space is not yet given back in `reserved`.
  bool reserves_space = false;
  std::vector<std::pair<std::string, std::uint64_t>> reservations;
  std::set<std::string> reserved;

  // Faults.
  // Reading the file at this path fails once this many bytes were read.
  std::string read_fails_path;
  std::size_t read_fails_after = 0;
  // Writes fail (the disk is full) once this many bytes were written in
  // all, counted over every file; bytes written over a file's own bytes
  // take no more space.
  std::optional<std::size_t> disk_space;
  // Every close of a file opened for writing fails.
  bool close_fails = false;
  // The command interpreter can't be started.
  bool shell_missing = false;
  // The exit status every command and program run ends with.
  int command_status = 0;
  // The programs run_program can start, by their first word, and every
  // program it started, word by word; any other is not found.
  std::set<std::string> programs;
  std::vector<std::vector<std::string>> programs_run;
  // The next this-many exclusive creates find that someone else has just
  // created the file (which then exists).
  int lost_races = 0;
  // Putting a file in the place of another fails.
  bool replace_fails = false;
  // A block handed to write_behind is held back, as a real system's
  // writing thread may hold it, and written by the next write_behind,
  // finish_writes or close of its file (a failure is reported then). A
  // writer that changed the block's bytes in the meantime, which it must
  // not, is caught there and counted.
  int behind_blocks_changed = 0;
  std::size_t blocks_written_behind = 0;
  // start_beside runs its task on a thread of its own, as on a system with
  // a second processor; otherwise it starts none, as on one processor.
  bool runs_beside = false;
  std::size_t tasks_run_beside = 0;
  // Standard output is a pipe that nobody reads: every write to it fails.
  bool stdout_broken = false;
  // Called with the path each time a regular file's Contents are made, as
  // if just mapped: before any pass reads them.
  std::function<void(FakePlatform&, const std::string&)> when_mapped;
  // Called once, when the first output file of the run is opened: after
  // the data was read and looked at, before the document is written.
  std::function<void(FakePlatform&)> when_output_opens;

  // A regular file's Contents are kept as a mapping of the file is: these
  // reach the bytes that live Contents of `path` hold. The file is cut
  // short to `size`, its bytes from there reading as NUL; or reading it
  // fails from `from` on, those bytes reading as NUL.
  void cut_mapped(const std::string& path, std::size_t size);
  void fail_mapped(const std::string& path, std::size_t from);
  // What convert_to_utf8 gives: for an encoding, each text it knows and
  // that text in UTF-8. Any other text or encoding does not convert.
  std::map<std::string, std::map<std::string, std::string>> conversions;

  std::string program_path(std::string_view argv0) override;
  platform::File open_for_reading(const std::string& path,
                                  platform::ReadKind kind) override;
  long read_some(const platform::File& file, char* buffer,
                 std::size_t size) override;
  bool read_to_end(const platform::File& file,
                   platform::Contents& contents) override;
  platform::ContentsState contents_state(
      const platform::Contents& contents) override;
  platform::CreateResult create_for_writing(const std::string& path,
                                            platform::CreateMode mode,
                                            platform::File& file) override;
  bool create_temporary_beside(const std::string& target, std::string& name,
                               platform::File& file) override;
  bool set_permissions(const platform::File& file,
                       const std::string& model) override;
  void note_unfinished(const std::string& path) override;
  void note_finished(const std::string& path) override;
  bool foreign_in_shared_directory(const std::string& path) override;
  bool replace_file(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& path) override;
  platform::PathKind path_kind(const std::string& path) override;
  bool write_all(const platform::File& file, const char* data,
                 std::size_t size) override;
  bool write_behind(const platform::File& file, const char* data,
                    std::size_t size) override;
  bool finish_writes(const platform::File& file) override;
  bool start_beside(std::function<void()> task) override;
  void join_beside() override;
  bool reserve_space(const platform::File& file, std::uint64_t size) override;
  bool release_reserved_space(const platform::File& file) override;
  bool close(platform::File& file) override;
  bool path_exists(const std::string& path) override;
  bool run_command_line(const std::string& command_line, int& status) override;
  bool run_program(const std::vector<std::string>& words, int& status) override;
  bool is_directory(const std::string& path) override;
  platform::File standard_input() override;
  platform::File standard_output() override;
  void write_stderr(std::string_view text) override;
  bool write_stdout(std::string_view text) override;
  std::string last_error() override;
  bool last_failure_was_refusal() override;
  std::optional<std::string> environment_variable(
      const std::string& name) override;
  std::string executable_path() override;
  std::string real_path(const std::string& path) override;
  bool make_private_directory(const std::string& path) override;
  bool convert_to_utf8(std::string_view encoding, std::string_view bytes,
                       std::string& utf8) override;
  // Locks nothing: the fake runs one program at a time.
  bool open_locked(const std::string& path, platform::File& file,
                   bool& created) override;
  bool file_size(const platform::File& file, std::uint64_t& size) override;
  bool seek(const platform::File& file, std::uint64_t offset) override;
  bool truncate(const platform::File& file, std::uint64_t size) override;

  std::optional<std::string> known_folder(
      platform::KnownFolder folder) override;

  // How many files are open now: a run must leave none behind.
  std::size_t open_files() const { return open_.size(); }

 private:
  struct OpenFile {
    std::string path;
    std::size_t pos = 0;
    bool writing = false;
  };
  // The bytes an open file reads: `in` for standard input.
  std::string& bytes_of(const OpenFile& f);
  std::map<long, OpenFile> open_;
  struct BehindBlock {
    long file = -1;
    const char* data = nullptr;
    std::string bytes;  // as they were handed over
  };
  std::optional<BehindBlock> behind_;
  // The thread of start_beside, joined at the latest when it goes; a copy
  // of the platform starts without one.
  struct BesideThread {
    std::thread thread;
    BesideThread() = default;
    BesideThread(const BesideThread&) {}
    BesideThread& operator=(const BesideThread&) { return *this; }
    ~BesideThread() {
      if (thread.joinable()) thread.join();
    }
  };
  BesideThread beside_;
  bool write_held_block();
  struct Mapping {
    std::string path;
    std::string bytes;
    std::size_t size = 0;  // how many of the bytes are still the file's
    bool failed = false;
  };
  std::vector<std::weak_ptr<Mapping>> mappings_;
  void output_opens();
  long next_id_ = 3;
  int next_temporary_ = 1;
  std::size_t written_ = 0;
  // How much of `in` has been read, by any File of standard input.
  std::size_t stdin_read_ = 0;
  std::string error_;
  bool refused_ = false;
  // The directory part of `path`, without its separator.
  static std::string parent_of(const std::string& path);
};

#endif  // MERVALE_TESTS_FAKE_PLATFORM_H_
