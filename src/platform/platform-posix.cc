// The POSIX layer: Linux and other Unix systems. What differs between them
// is asked of the features that the build found (platform_config.h), not
// of a system's name.
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform_config.h"
#if defined(HAVE_SCHED_GETAFFINITY) || defined(HAVE_PTHREAD_ATTR_SETAFFINITY_NP)
#include <sched.h>
#endif
#ifdef HAVE_FSTATFS_F_TYPE
#include <sys/vfs.h>
#endif
#ifdef HAVE_KERN_PROC_PATHNAME
#include <sys/sysctl.h>
#endif
#ifdef HAVE_NSGETEXECUTABLEPATH
#include <mach-o/dyld.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace platform {

namespace {

// Asks the kernel to back a large block with huge pages, so that filling it
// takes a few hundred page faults instead of one per 4 KiB page. Only a
// hint: where the kernel does not take it, nothing changes.
void advise_huge_pages(char* block, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kHuge = 2 << 20;
  if (size < 4 * kHuge) return;
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const std::uintptr_t mask = static_cast<std::uintptr_t>(page) - 1;
  std::uintptr_t start =
      (reinterpret_cast<std::uintptr_t>(block) + mask) & ~mask;
  std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~mask;
  if (end > start) {
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
#else
  (void)block;
  (void)size;
#endif
}

// Mapped files, guarded against shrinking and failing reads.
//
// A file that is mapped while someone else truncates it loses its pages
// past the new end, and touching them raises SIGBUS; so does a page that
// the system can't read (a failing disk, a network share or a FUSE file
// that returns an error). Copying the file instead would cost the very copy
// that mapping saves, and checking the size first can't stop a truncation
// that comes later. So the mappings are guarded: a SIGBUS handler that
// finds the faulting address inside one of them tells the two apart, notes
// which it was, maps zero-filled pages over the rest of the mapping and
// lets the access go on. A file now shorter than the faulting offset was
// cut short there; otherwise the read failed, and a read of the same byte
// through the file gives the system's reason. contents_state() tells the
// caller afterwards. A SIGBUS anywhere else goes to whatever handled it
// before.

// The live mappings. A fixed table of atomics, since the handler may read
// it at any moment and may take no lock.
struct GuardedRange {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
  // A descriptor of the mapped file of its own, for the handler's look.
  std::atomic<int> fd{-1};
  // The errno of a failed read, or 0.
  std::atomic<int> failure{0};
  // The file's size when it was found cut short, or the mapping's length.
  std::atomic<std::size_t> cut_at{0};
};
constexpr int kGuardedRanges = 16;
GuardedRange guarded[kGuardedRanges];
std::uintptr_t guard_page_size = 4096;
struct sigaction previous_sigbus;

void restore_previous_sigbus() {
  sigaction(SIGBUS, &previous_sigbus, nullptr);
}

// Notes why the page at `offset` in the range can't be read: the file was
// cut short before it, or reading it failed. Only calls that are safe in a
// signal handler.
void note_fault(GuardedRange& range, std::size_t offset) {
  const int saved_errno = errno;
  const int fd = range.fd.load();
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) <= offset) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size < range.cut_at.load()) range.cut_at.store(size);
  } else if (range.failure.load() == 0) {
    char byte;
    const bool reread =
        fd >= 0 && pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1;
    range.failure.store(reread || errno == 0 ? EIO : errno);
  }
  errno = saved_errno;
}

void on_sigbus(int signal, siginfo_t* info, void* context) {
  const std::uintptr_t address =
      reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (GuardedRange& range : guarded) {
    const std::uintptr_t start = range.start.load();
    const std::size_t length = range.length.load();
    if (start == 0 || address < start || address - start >= length) continue;
    const std::uintptr_t page = address & ~(guard_page_size - 1);
    note_fault(range, static_cast<std::size_t>(page - start));
    void* zeros =
        mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) return;  // the access is retried and reads 0
    break;
  }
  // Not ours, or no memory for the zero pages: as without this handler.
  if (previous_sigbus.sa_flags & SA_SIGINFO) {
    if (previous_sigbus.sa_sigaction != nullptr) {
      previous_sigbus.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous_sigbus.sa_handler != SIG_DFL &&
             previous_sigbus.sa_handler != SIG_IGN) {
    previous_sigbus.sa_handler(signal);
    return;
  }
  restore_previous_sigbus();  // the access faults again, now unhandled
}

// Installs the handler once. False when it can't be installed.
bool install_sigbus_guard() {
  static const bool installed = [] {
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) guard_page_size = static_cast<std::uintptr_t>(page);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = on_sigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previous_sigbus) == 0;
  }();
  return installed;
}

// Enters a mapping of the file `fd` in the table. False when the table is
// full.
bool guard_range(void* start, std::size_t length, int fd) {
  for (GuardedRange& range : guarded) {
    std::uintptr_t expected = 0;
    if (range.start.load() != 0) continue;
    // Everything else goes in first, so the handler never sees a start
    // with a stale length or file.
    range.length.store(length);
    range.fd.store(fd);
    range.failure.store(0);
    range.cut_at.store(length);
    if (range.start.compare_exchange_strong(
            expected, reinterpret_cast<std::uintptr_t>(start))) {
      return true;
    }
  }
  return false;
}

GuardedRange* range_of(const void* start) {
  for (GuardedRange& range : guarded) {
    if (range.start.load() == reinterpret_cast<std::uintptr_t>(start)) {
      return &range;
    }
  }
  return nullptr;
}

void unguard_range(void* start) {
  if (GuardedRange* range = range_of(start)) {
    range->start.store(0);
    ::close(range->fd.exchange(-1));
  }
}

// Maps the first `size` bytes of the regular file `fd`, its size when it
// was looked at, read-only and guarded. What the file gains later may show
// in the rest of the last page, which is not part of the bytes and is never
// read. Returns the owner of the mapping (which unmaps it), or nothing when
// it can't be mapped and guarded.
std::shared_ptr<void> map_guarded(int fd, std::size_t size) {
  if (!install_sigbus_guard()) return nullptr;
  const std::size_t total = size;
  void* start = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (start == MAP_FAILED) return nullptr;
  // The data is read front to back, twice at most, and is not worth
  // keeping in memory for its own sake (docs/performance.md). Only advice:
  // a failure changes nothing.
  madvise(start, size, MADV_SEQUENTIAL);
  const int own_fd = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (own_fd < 0 || !guard_range(start, size, own_fd)) {
    if (own_fd >= 0) ::close(own_fd);
    munmap(start, total);
    return nullptr;
  }
  return std::shared_ptr<void>(start, [total](void* mapped) {
    unguard_range(mapped);
    munmap(mapped, total);
  });
}

// Files that a run that ends early must not leave behind: temporary files
// not yet in place, and documents still being written under their own
// name. A fixed table, since a signal handler reads it and may neither
// allocate nor take a lock; a path too long for a slot is not entered.
struct UnfinishedFile {
  std::atomic<bool> used{false};
  char path[4096];
};
constexpr int kUnfinishedFiles = 8;
UnfinishedFile unfinished[kUnfinishedFiles];

void enter_unfinished(const std::string& path) {
  for (UnfinishedFile& slot : unfinished) {
    if (slot.used.load() || path.size() >= sizeof slot.path) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void forget_unfinished(const std::string& path) {
  for (UnfinishedFile& slot : unfinished) {
    if (slot.used.load() && path == slot.path) slot.used.store(false);
  }
}

// Only calls that are safe in a signal handler.
void remove_unfinished() {
  for (UnfinishedFile& slot : unfinished) {
    if (slot.used.exchange(false)) unlink(slot.path);
  }
}

// The signals that end a run from outside. Each removes the unfinished
// files, and then ends the program as the signal would have: its default
// action is restored and it is raised again, so that whoever waits for the
// program sees how it ended.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void on_ending_signal(int signal) {
  const int saved_errno = errno;
  remove_unfinished();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // Blocked while this handler runs: delivered, with its default action,
  // as soon as it returns.
  raise(signal);
  errno = saved_errno;
}

// Catches each ending signal the program was not started to ignore (a run
// under nohup keeps ignoring SIGHUP).
void catch_ending_signals() {
  for (int signal : kEndingSignals) {
    struct sigaction before;
    if (sigaction(signal, nullptr, &before) != 0 ||
        before.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int other : kEndingSignals)
      sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

// Holds off the ending signals for its lifetime, so that a file is never
// made without being entered as unfinished.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals)
      sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Where this platform keeps the descriptor of a File.
int fd_of(const File& file) {
  return static_cast<int>(file.id());
}

// Opens the null device on each of the standard descriptors that is closed,
// so that no file the program opens takes its place. Descriptors are handed
// out lowest first, so opening it while 0, 1 or 2 is free gives exactly
// that one. Where the null device can't be opened the descriptor stays
// closed. Returns the descriptors that were closed, as bits (1 << fd).
unsigned open_missing_standard_streams() {
  unsigned closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1u << fd;
    int null_fd;
    do {
      null_fd = open("/dev/null", O_RDWR | O_NOCTTY);
    } while (null_fd < 0 && errno == EINTR);
    if (null_fd < 0) return closed;
    if (null_fd != fd) {
      // Only when something else filled the gap first; never expected.
      ::close(null_fd);
      return closed;
    }
  }
  return closed;
}

// Writes every byte to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed.
int write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// How many processors this process may run on: where it has only one, a
// thread that writes while the other decodes only takes turns with it.
int processors_to_run_on() {
#ifdef HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// A thread of the program's own, which it ends by joining it (at the
// latest when the Thread goes). It starts with every signal blocked but
// those a fault raises in the thread itself (a SIGBUS from a mapped data
// file that shrank is handled where it happens, see map_guarded), so that
// a signal sent to the program (SIGTERM, SIGINT, SIGHUP) is handled where
// the program runs; and on another processor than the one that starts it
// where the system lets it be placed: put beside its parent, it would wait
// for the parent's processor until the system moved one of them, up to
// some milliseconds (docs/performance.md). Once running it may go
// wherever the process may.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  // False when no thread could be started.
  bool start(std::function<void()> run) {
    if (started_) return false;
    auto start = std::make_unique<Start>();
    start->run = std::move(run);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
#ifdef HAVE_PTHREAD_ATTR_SETAFFINITY_NP
    const int here = sched_getcpu();
    if (here >= 0 && here < CPU_SETSIZE &&
        sched_getaffinity(0, sizeof start->processors, &start->processors) ==
            0) {
      cpu_set_t elsewhere = start->processors;
      CPU_CLR(here, &elsewhere);
      start->placed = CPU_COUNT(&elsewhere) > 0 &&
                      pthread_attr_setaffinity_np(&attributes, sizeof elsewhere,
                                                  &elsewhere) == 0;
    }
#endif
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    for (const int fault : {SIGBUS, SIGSEGV, SIGILL, SIGFPE})
      sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    started_ = pthread_create(&id_, &attributes, run_start, start.get()) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (started_) start.release();  // the thread's own now
    return started_;
  }
  bool joinable() const {
    return started_;
  }
  void join() {
    if (!started_) return;
    pthread_join(id_, nullptr);
    started_ = false;
  }

 private:
  struct Start {
    std::function<void()> run;
    cpu_set_t processors;  // where the process may run
    bool placed = false;   // the thread was kept off its parent's processor
  };
  static void* run_start(void* argument) {
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
#ifdef HAVE_PTHREAD_ATTR_SETAFFINITY_NP
    if (start->placed) {
      pthread_setaffinity_np(pthread_self(), sizeof start->processors,
                             &start->processors);
    }
#endif
    start->run();
    return nullptr;
  }
  pthread_t id_{};
  bool started_ = false;
};

// The thread that writes the blocks handed to write_behind, one at a time,
// while the program goes on. It lives from a document's first such block
// to finish_writes, so that no thread is left when the program runs a
// command.
struct BehindWriter {
  std::mutex lock;
  std::condition_variable changed;
  int fd = -1;
  const char* data = nullptr;
  std::size_t size = 0;
  bool handed = false;  // a block waits for the thread, or is being written
  bool stopping = false;
  int error = 0;  // the errno of the first block that failed, 0 while none
  Thread thread;

  ~BehindWriter() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }
};

void write_handed_blocks(BehindWriter& writer) {
  std::unique_lock<std::mutex> hold(writer.lock);
  while (true) {
    writer.changed.wait(hold, [&] { return writer.handed || writer.stopping; });
    if (!writer.handed) return;
    const int fd = writer.fd;
    const char* const data = writer.data;
    const std::size_t size = writer.size;
    hold.unlock();
    const int error = write_fully(fd, data, size);
    hold.lock();
    if (writer.error == 0) writer.error = error;
    writer.handed = false;
    writer.changed.notify_all();
  }
}

bool start_behind_writer(BehindWriter& writer) {
  return writer.thread.start([&writer] { write_handed_blocks(writer); });
}

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override { join_beside(); }
  std::string program_path(std::string_view argv0) override;
  File open_for_reading(const std::string& path, ReadKind kind) override;
  long read_some(const File& file, char* buffer, std::size_t size) override;
  bool read_to_end(const File& file, Contents& contents) override;
  ContentsState contents_state(const Contents& contents) override;
  CreateResult create_for_writing(const std::string& path, CreateMode mode,
                                  File& file) override;
  bool create_temporary_beside(const std::string& target, std::string& name,
                               File& file) override;
  bool set_permissions(const File& file, const std::string& model) override;
  bool replace_file(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& path) override;
  PathKind path_kind(const std::string& path) override;
  bool write_all(const File& file, const char* data, std::size_t size) override;
  bool write_behind(const File& file, const char* data,
                    std::size_t size) override;
  bool finish_writes(const File& file) override;
  bool start_beside(std::function<void()> task) override;
  void join_beside() override;
  bool reserve_space(const File& file, std::uint64_t size) override;
  bool release_reserved_space(const File& file) override;
  bool close(File& file) override;
  bool path_exists(const std::string& path) override;
  bool run_command_line(const std::string& command_line, int& status) override;
  bool run_program(const std::vector<std::string>& words, int& status) override;
  bool is_directory(const std::string& path) override;
  File standard_input() override;
  File standard_output() override;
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
  bool open_locked(const std::string& path, File& file, bool& created) override;
  bool file_size(const File& file, std::uint64_t& size) override;
  bool seek(const File& file, std::uint64_t offset) override;
  bool truncate(const File& file, std::uint64_t size) override;

  void note_unfinished(const std::string& path) override;
  void note_finished(const std::string& path) override;
  bool foreign_in_shared_directory(const std::string& path) override;

 private:
  // The errno of the last call that failed.
  int error_ = 0;
  bool fail(int error) {
    error_ = error;
    return false;
  }
  File standard_stream(int fd);
  // The standard descriptors that were closed when the program started
  // (bits 1 << fd): data asked of such a stream, or a document sent to it,
  // has nowhere to come from or go, whatever now holds the descriptor.
  unsigned closed_at_start_ = 0;
  // The writing thread of write_behind, while a file is written behind.
  std::unique_ptr<BehindWriter> behind_;
  // Whether the process may run on a second processor, which writing
  // behind and a task beside need to pay; -1 until asked.
  int second_processor_ = -1;
  bool second_processor() {
    if (second_processor_ < 0) second_processor_ = processors_to_run_on() > 1;
    return second_processor_ == 1;
  }
  // The thread of start_beside, until join_beside.
  Thread beside_;
  // Whether SIGPIPE had its default action when the program started; a
  // command the program runs then gets it back.
  bool sigpipe_was_default_ = true;
  bool spawn_and_wait(const char* path, char* const argv[], bool search,
                      int& status);
};

PosixPlatform::PosixPlatform() {
  closed_at_start_ = open_missing_standard_streams();
  // A reader that went away (a closed pipe on standard error, a FIFO given
  // as -o) shows as a failed write, which the caller deals with, instead
  // of a signal that ends the run without a word.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before;
  if (sigaction(SIGPIPE, &ignore, &before) == 0) {
    sigpipe_was_default_ = before.sa_handler == SIG_DFL;
  }
  // Whoever started the program may have had its children reaped unseen
  // (SIGCHLD ignored); the viewer's status is then lost unless the program
  // takes the default action back for its own children.
  struct sigaction child;
  std::memset(&child, 0, sizeof child);
  child.sa_handler = SIG_DFL;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, nullptr);
  catch_ending_signals();
}

std::string PosixPlatform::program_path(std::string_view argv0) {
  const std::string name(argv0);
  if (name.find(kDirSeparator) != std::string::npos) return name;
  const char* path_env = getenv("PATH");
  std::string_view dirs(path_env == nullptr ? "" : path_env);
  while (!name.empty() && path_env != nullptr) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry stands for the current directory, as in the shell.
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    if (candidate.back() != kDirSeparator) candidate += kDirSeparator;
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  // Not started through PATH as it stands now (a shell may search a PATH of
  // its own that it does not pass on, and a caller may give any first word
  // it likes): the system's record of the running file, so that the files
  // read and written beside the program are never taken from the current
  // directory by accident.
  return executable_path();
}

File PosixPlatform::open_for_reading(const std::string& path, ReadKind kind) {
  const bool regular_only = kind == ReadKind::kRegularFile;
  struct stat st;
  // A look at the name first keeps a device from being opened at all, since
  // opening one may do something of its own; the check of the open file
  // below is the one that counts, as the name may change in between.
  if (regular_only) {
    if (stat(path.c_str(), &st) != 0) {
      fail(errno);
      return File();
    }
    if (!S_ISREG(st.st_mode)) {
      fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return File();
    }
  }
  // Without O_NONBLOCK the open of a FIFO waits for a writer, who may never
  // come.
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0);
  int fd;
  do {
    fd = open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno);
    return File();
  }
  File file(this, fd);
  if (fstat(fd, &st) != 0) {
    fail(errno);
    return File();
  }
  if (S_ISDIR(st.st_mode)) {
    fail(EISDIR);
    return File();
  }
  if (regular_only) {
    if (!S_ISREG(st.st_mode)) {
      fail(EINVAL);
      return File();
    }
    // Reads of the file itself wait as usual.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
      fail(errno);
      return File();
    }
  }
  return file;
}

long PosixPlatform::read_some(const File& file, char* buffer,
                              std::size_t size) {
  while (true) {
    ssize_t n = read(fd_of(file), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) {
      fail(errno);
      return -1;
    }
  }
}

bool PosixPlatform::read_to_end(const File& file, Contents& contents) {
  std::string& text = contents.storage;
  text.clear();
  contents.mapping.reset();
  contents.bytes = text;
  struct stat st;
  const int fd = fd_of(file);
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t pos = regular ? lseek(fd, 0, SEEK_CUR) : -1;
  // A regular file is mapped, not copied: its bytes are read straight from
  // the system's cache of the file. The mapping is read-only and guarded
  // against the file shrinking meanwhile (see map_guarded).
  if (regular && pos >= 0 && pos < st.st_size) {
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (std::shared_ptr<void> mapping = map_guarded(fd, size)) {
      contents.bytes =
          std::string_view(static_cast<const char*>(mapping.get()) + pos,
                           size - static_cast<std::size_t>(pos));
      contents.mapping = std::move(mapping);
      lseek(fd, 0, SEEK_END);
      return true;
    }
  }
  // Pipes, FIFOs, terminals, and a file that could not be mapped: read to
  // the end. A regular file's size is only a hint for the first
  // allocation, and pipes have none.
  if (regular && pos >= 0 && pos < st.st_size) {
    text.reserve(static_cast<std::size_t>(st.st_size - pos) + 1);
    advise_huge_pages(&text[0], text.capacity());
  }
  if (!append_rest_of_file(*this, file, text)) return false;
  // A regular file's bytes are those of the size it had when looked at;
  // what was appended while it was read is not part of them.
  if (regular && pos >= 0) {
    const std::size_t size =
        pos < st.st_size ? static_cast<std::size_t>(st.st_size - pos) : 0;
    if (text.size() > size) text.resize(size);
  }
  contents.bytes = text;
  return true;
}

ContentsState PosixPlatform::contents_state(const Contents& contents) {
  ContentsState state;
  state.size = contents.bytes.size();
  const GuardedRange* range =
      contents.mapping ? range_of(contents.mapping.get()) : nullptr;
  if (range == nullptr) return state;
  if (const int failure = range->failure.load()) {
    state.failed = true;
    state.reason = strerror(failure);
    return state;
  }
  // Cut short where the handler saw it, or (with no page touched past the
  // new end yet) where the file ends now.
  std::size_t end = range->cut_at.load();
  struct stat st;
  if (fstat(range->fd.load(), &st) == 0 && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) < end) {
    end = static_cast<std::size_t>(st.st_size);
  }
  const std::size_t offset = static_cast<std::size_t>(
      contents.bytes.data() - static_cast<const char*>(contents.mapping.get()));
  state.size = std::min(state.size, end > offset ? end - offset : 0);
  return state;
}

CreateResult PosixPlatform::create_for_writing(const std::string& path,
                                               CreateMode mode, File& file) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= mode == CreateMode::kExclusive ? O_EXCL : O_TRUNC;
  // A new file is for this user alone: what strangers typed about
  // themselves. An existing one keeps its mode.
  int fd;
  do {
    fd = open(path.c_str(), flags | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    fail(errno);
    return errno == EEXIST && mode == CreateMode::kExclusive
               ? CreateResult::kExists
               : CreateResult::kFailed;
  }
  file = File(this, fd);
  return CreateResult::kCreated;
}

bool PosixPlatform::create_temporary_beside(const std::string& target,
                                            std::string& name, File& file) {
  file = File();
  const std::size_t slash = target.rfind(kDirSeparator);
  const std::size_t base_start = slash == std::string::npos ? 0 : slash + 1;
  if (base_start == target.size()) {
    name.clear();
    return fail(ENOENT);
  }
  // A leading point keeps the unfinished file out of ordinary listings; its
  // name says what it is to become, cut short so that it still fits where
  // the target's name fits.
  constexpr std::size_t kBaseKept = 32;
  name.assign(target, 0, base_start);
  name += '.';
  name.append(target, base_start, kBaseKept);
  name += ".XXXXXX";
  // mkostemp creates the file exclusively, readable and writable by its
  // owner only.
  EndingSignalsHeld held;
#ifdef HAVE_MKOSTEMP
  const int fd = mkostemp(&name[0], O_CLOEXEC);
#else
  const int fd = mkstemp(&name[0]);
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  if (fd < 0) {
    name.clear();
    return fail(errno);
  }
  enter_unfinished(name);
  file = File(this, fd);
  return true;
}

void PosixPlatform::note_unfinished(const std::string& path) {
  EndingSignalsHeld held;
  enter_unfinished(path);
}

void PosixPlatform::note_finished(const std::string& path) {
  forget_unfinished(path);
}

bool PosixPlatform::set_permissions(const File& file,
                                    const std::string& model) {
  const int fd = fd_of(file);
  mode_t mode;
  if (model.empty()) {
    // The umask can only be read by setting it; one thread, so no one else
    // creates a file in between.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    struct stat st;
    if (stat(model.c_str(), &st) != 0) return fail(errno);
    // Only the access bits: set-user-ID and set-group-ID have no business
    // on a document.
    mode = st.st_mode & 0777;
    // The old owner and group where the system lets us (as root, or a group
    // the user belongs to).
    const bool others = st.st_uid != geteuid() || st.st_gid != getegid();
    if (others && fchown(fd, st.st_uid, st.st_gid) != 0 &&
        fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Neither is allowed: the file stays the user's own, which is no
      // failure.
    }
  }
  if (fchmod(fd, mode) != 0) return fail(errno);
  return true;
}

bool PosixPlatform::replace_file(const std::string& from,
                                 const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return fail(errno);
  forget_unfinished(from);
  return true;
}

bool PosixPlatform::remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) return fail(errno);
  forget_unfinished(path);
  return true;
}

PathKind PosixPlatform::path_kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    fail(errno);
    return errno == ENOENT || errno == ENOTDIR ? PathKind::kNothing
                                               : PathKind::kOther;
  }
  if (!S_ISREG(st.st_mode)) return PathKind::kOther;
  // With the effective user's rights, which decide whether an open for
  // writing succeeds.
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0
             ? PathKind::kRegularFile
             : PathKind::kReadOnlyFile;
}

bool PosixPlatform::foreign_in_shared_directory(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode) && !S_ISFIFO(st.st_mode)) return false;
  if (st.st_uid == geteuid()) return false;
  const std::size_t slash = path.rfind(kDirSeparator);
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  struct stat dir_st;
  if (stat(dir.c_str(), &dir_st) != 0) return false;
  // What the kernel's protected_symlinks and protected_fifos refuse: in a
  // directory that everyone may write and only owners may delete from, an
  // entry of neither this user nor the directory's owner.
  return (dir_st.st_mode & S_ISVTX) && (dir_st.st_mode & S_IWOTH) &&
         st.st_uid != dir_st.st_uid;
}

bool PosixPlatform::write_all(const File& file, const char* data,
                              std::size_t size) {
  const int error = write_fully(fd_of(file), data, size);
  return error == 0 || fail(error);
}

bool PosixPlatform::write_behind(const File& file, const char* data,
                                 std::size_t size) {
  if (!behind_) {
    if (!second_processor()) return write_all(file, data, size);
    auto writer = std::make_unique<BehindWriter>();
    if (!start_behind_writer(*writer)) return write_all(file, data, size);
    behind_ = std::move(writer);
  }
  BehindWriter& writer = *behind_;
  std::unique_lock<std::mutex> hold(writer.lock);
  writer.changed.wait(hold, [&] { return !writer.handed; });
  if (writer.error != 0) return fail(writer.error);
  writer.fd = fd_of(file);
  writer.data = data;
  writer.size = size;
  writer.handed = true;
  hold.unlock();
  writer.changed.notify_all();
  return true;
}

bool PosixPlatform::finish_writes(const File& file) {
  if (!behind_ || behind_->fd != fd_of(file)) return true;
  int error;
  {
    std::unique_lock<std::mutex> hold(behind_->lock);
    behind_->changed.wait(hold, [&] { return !behind_->handed; });
    error = behind_->error;
  }
  // Ends the thread and waits for it.
  behind_.reset();
  return error == 0 || fail(error);
}

bool PosixPlatform::start_beside(std::function<void()> task) {
  if (beside_.joinable() || !second_processor()) return false;
  return beside_.start(std::move(task));
}

void PosixPlatform::join_beside() {
  beside_.join();
}

bool PosixPlatform::reserve_space(const File& file, std::uint64_t size) {
#if defined(HAVE_FALLOCATE) && defined(HAVE_FSTATFS_F_TYPE)
  // Only on Linux's ext4, whose delayed allocation otherwise books each
  // page as it is written; elsewhere it was not measured to pay (tmpfs
  // would fill the pages twice). The number is ext4's, shared with ext2
  // and ext3, where fallocate fails without extents.
  constexpr long kExt4Magic = 0xEF53;
  const int fd = fd_of(file);
  struct stat st;
  struct statfs fs;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
      fstatfs(fd, &fs) != 0 || fs.f_type != kExt4Magic) {
    return false;
  }
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
#else
  (void)file;
  (void)size;
  return false;
#endif
}

bool PosixPlatform::release_reserved_space(const File& file) {
  // Cutting a file at its own size frees the blocks set aside past it.
  const int fd = fd_of(file);
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (ftruncate(fd, st.st_size) != 0) return fail(errno);
  return true;
}

bool PosixPlatform::close(File& file) {
  if (!file.is_open()) return true;
  // Nothing handed over may be written to a descriptor that is gone, or to
  // whatever file is given its number next.
  const bool written = finish_writes(file);
  const int fd = fd_of(file);
  file.mark_closed();
  // The descriptor is gone after close() whatever it reports, so it is
  // never closed again (EINTR included).
  if (::close(fd) != 0) return fail(errno);
  return written;
}

bool PosixPlatform::path_exists(const std::string& path) {
  // Where the system can't tell (a directory that can't be searched, a
  // file where a directory should be), the name counts as free: creating
  // the file then fails and says so, instead of every name being tried.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Starts `argv[0]` (`path`, or the program of that name in PATH when
// `search`) and waits until it has ended, giving its exit status in
// `status`. The command gets the program's own start-up handling of
// SIGPIPE back, so that a pipeline in it ends as it would from the shell.
bool PosixPlatform::spawn_and_wait(const char* path, char* const argv[],
                                   bool search, int& status) {
  pid_t pid;
  posix_spawnattr_t attributes;
  int spawned = posix_spawnattr_init(&attributes);
  if (spawned != 0) return fail(spawned);
  if (sigpipe_was_default_) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    spawned = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (spawned == 0) {
      spawned = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
  }
  if (spawned == 0) {
    spawned =
        search ? posix_spawnp(&pid, path, nullptr, &attributes, argv, environ)
               : posix_spawn(&pid, path, nullptr, &attributes, argv, environ);
  }
  posix_spawnattr_destroy(&attributes);
  // posix_spawn reports a program that could not be loaded as a failure,
  // so from here on it was started.
  if (spawned != 0) return fail(spawned);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) {
      // Reaped unseen after all (never expected, see the constructor): how
      // the command ended can't be known.
      status = 0;
      return true;
    }
  }
  // As the shell gives it: 128 + N for a command that signal N ended.
  status = WIFEXITED(raw)     ? WEXITSTATUS(raw)
           : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw)
                              : 0;
  return true;
}

bool PosixPlatform::run_command_line(const std::string& command_line,
                                     int& status) {
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string line = command_line;
  char* argv[] = {sh, dash_c, &line[0], nullptr};
  return spawn_and_wait(sh, argv, false, status);
}

bool PosixPlatform::run_program(const std::vector<std::string>& words,
                                int& status) {
  if (words.empty()) return fail(ENOENT);
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies)
    argv.push_back(&word[0]);
  argv.push_back(nullptr);
  return spawn_and_wait(argv[0], argv.data(), true, status);
}

bool PosixPlatform::is_directory(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  return S_ISDIR(st.st_mode);
}

// A descriptor of its own for a standard stream: closing it leaves the
// stream open, and the two share the file position.
File PosixPlatform::standard_stream(int fd) {
  if ((closed_at_start_ & (1u << fd)) != 0) {
    fail(EBADF);
    return File();
  }
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copy < 0) {
    fail(errno);
    return File();
  }
  return File(this, copy);
}

File PosixPlatform::standard_input() {
  return standard_stream(STDIN_FILENO);
}

File PosixPlatform::standard_output() {
  return standard_stream(STDOUT_FILENO);
}

void PosixPlatform::write_stderr(std::string_view text) {
  const int saved = error_;
  File err(this, STDERR_FILENO);
  write_all(err, text.data(), text.size());
  err.mark_closed();  // standard error stays open
  error_ = saved;
}

bool PosixPlatform::write_stdout(std::string_view text) {
  if ((closed_at_start_ & (1u << STDOUT_FILENO)) != 0) return fail(EBADF);
  File out(this, STDOUT_FILENO);
  const bool written = write_all(out, text.data(), text.size());
  out.mark_closed();  // standard output stays open
  return written;
}

std::string PosixPlatform::last_error() {
  return error_ == 0 ? std::string() : std::string(strerror(error_));
}

bool PosixPlatform::last_failure_was_refusal() {
  return error_ == EACCES || error_ == EPERM || error_ == EROFS;
}

std::optional<std::string> PosixPlatform::environment_variable(
    const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string PosixPlatform::executable_path() {
  // The system's own record of the file it started, whatever name or link
  // it was started by.
  std::string target;
#if defined(HAVE_NSGETEXECUTABLEPATH)
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  target.resize(size + 1);
  if (_NSGetExecutablePath(&target[0], &size) != 0) return std::string();
  target.resize(std::strlen(target.c_str()));
  // The loader's record may hold links and "..": the real file's path.
  return real_path(target);
#elif defined(HAVE_KERN_PROC_PATHNAME)
  int request[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
  std::size_t size = 0;
  if (sysctl(request, 4, nullptr, &size, nullptr, 0) != 0) {
    fail(errno);
    return std::string();
  }
  target.resize(size);
  if (sysctl(request, 4, &target[0], &size, nullptr, 0) != 0) {
    fail(errno);
    return std::string();
  }
  target.resize(std::strlen(target.c_str()));
  return target;
#else
  if (MERVALE_EXECUTABLE_LINK[0] == '\0') return std::string();
  target.resize(256);
  while (true) {
    ssize_t n = readlink(MERVALE_EXECUTABLE_LINK, &target[0], target.size());
    if (n < 0) {
      fail(errno);
      return std::string();
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
#endif
}

std::string PosixPlatform::real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    fail(errno);
    return std::string();
  }
  std::string result(resolved);
  free(resolved);
  return result;
}

bool PosixPlatform::make_private_directory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return fail(errno);
    // A directory above is missing too: make it the same way, then retry.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == kDirSeparator)
      --end;
    std::size_t slash = path.rfind(kDirSeparator, end == 0 ? 0 : end - 1);
    if (slash == std::string::npos || slash == 0) return fail(ENOENT);
    if (!make_private_directory(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno);
  }
  // Opened without following a link, so that what is looked at and made
  // private is the directory itself.
  const int fd =
      open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno == ELOOP ? ENOTDIR : errno);
  struct stat st;
  bool ok = fstat(fd, &st) == 0 || fail(errno);
  if (ok && st.st_uid != geteuid()) ok = fail(EPERM);
  // One of the user's own that others may write (made so by hand, or by a
  // careless umask): made the user's alone again.
  if (ok && (st.st_mode & 022) != 0 && fchmod(fd, 0700) != 0) ok = fail(errno);
  ::close(fd);
  return ok;
}

// The names iconv knows the encodings by, where they differ from the
// canonical ones; the others it knows by their own names. Windows' own
// versions are what browsers mean by these.
std::string iconv_name(std::string_view encoding) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"Big5", "BIG5-HKSCS"},         {"EUC-KR", "CP949"},
      {"ISO-8859-8-I", "ISO-8859-8"}, {"Shift_JIS", "CP932"},
      {"windows-874", "CP874"},       {"x-mac-cyrillic", "MAC-CYRILLIC"},
  };
  for (const auto& name : kNames) {
    if (name.first == encoding) return std::string(name.second);
  }
  return std::string(encoding);
}

bool PosixPlatform::convert_to_utf8(std::string_view encoding,
                                    std::string_view bytes, std::string& utf8) {
  utf8.clear();
  iconv_t converter = iconv_open("UTF-8", iconv_name(encoding).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return fail(errno);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  bool converted = true;
  bool input_done = false;
  // Each round converts what fits in the room left; UTF-8 takes at most
  // three bytes for a character that any of these encodings gives in one.
  // The round after the input is done ends a stateful encoding's escape
  // sequence (ISO-2022-JP).
  while (true) {
    const std::size_t done = utf8.size();
    utf8.resize(done + 3 * in_left + 16);
    char* out = &utf8[done];
    std::size_t out_left = utf8.size() - done;
    const std::size_t result =
        input_done ? iconv(converter, nullptr, nullptr, &out, &out_left)
                   : iconv(converter, &in, &in_left, &out, &out_left);
    utf8.resize(utf8.size() - out_left);
    if (result == static_cast<std::size_t>(-1)) {
      // E2BIG: the room was full, and another round goes on. EILSEQ (a
      // byte that is no character there) and EINVAL (a character cut off
      // at the end) both mean the text is not in that encoding.
      if (errno == E2BIG) continue;
      converted = fail(errno);
      break;
    }
    if (input_done) break;
    input_done = in_left == 0;
  }
  iconv_close(converter);
  if (!converted) utf8.clear();
  return converted;
}

bool PosixPlatform::open_locked(const std::string& path, File& file,
                                bool& created) {
  file = File();
  created = false;
  while (true) {
    int fd;
    do {
      // A new log is for its owner alone, as every document is.
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                0600);
    } while (fd < 0 && errno == EINTR);
    const bool made = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
      do {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0 && errno == ENOENT) {
        // A link to nothing: the log is made where it points, as a shell's
        // ">>" makes it. Anything else was removed again in between, and
        // is made anew.
        struct stat named;
        if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode))
          continue;
        do {
          fd =
              open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
        } while (fd < 0 && errno == EINTR);
      }
    }
    if (fd < 0) return fail(errno);
    File opened(this, fd);
    struct stat held;
    if (fstat(fd, &held) != 0) return fail(errno);
    // Only a regular file can take rows and be cut back when a run fails.
    if (!S_ISREG(held.st_mode)) {
      close(opened);
      return fail(EINVAL);
    }
    int locked;
    do {
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      close(opened);
      return fail(error);
    }
    // While this run waited, the one before it may have put a new file in
    // the place of this one, or removed it: then that file is the log.
    struct stat now;
    const bool found = stat(path.c_str(), &now) == 0;
    if (found && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      file = std::move(opened);
      created = made;
      return true;
    }
    const int error = found ? 0 : errno;
    close(opened);
    if (error != 0 && error != ENOENT) return fail(error);
  }
}

bool PosixPlatform::file_size(const File& file, std::uint64_t& size) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0) return fail(errno);
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool PosixPlatform::seek(const File& file, std::uint64_t offset) {
  if (lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return fail(errno);
  }
  return true;
}

bool PosixPlatform::truncate(const File& file, std::uint64_t size) {
  int cut;
  do {
    cut = ftruncate(fd_of(file), static_cast<off_t>(size));
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) return fail(errno);
  return true;
}

PosixPlatform& posix_platform() {
  static PosixPlatform posix;
  return posix;
}

}  // namespace

std::vector<std::string> command_line_words(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Platform& system_platform() {
  return posix_platform();
}

void remove_temporaries() {
  remove_unfinished();
}

std::string quote_for_shell(std::string_view word) {
  // Single quotes keep every byte as it is; a quote inside is written as
  // '\'' (end the quoting, an escaped quote, quote again).
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

}  // namespace platform
