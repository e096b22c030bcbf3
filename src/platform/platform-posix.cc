// The POSIX layer: Linux and other Unix systems.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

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

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string program_path(std::string_view argv0) {
  std::string name(argv0);
  if (name.empty() || name.find(kDirSeparator) != std::string::npos) {
    return name;
  }
  const char* path_env = getenv("PATH");
  if (path_env == nullptr) return name;
  std::string_view dirs(path_env);
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry stands for the current directory, as in the shell.
    std::string candidate;
    if (!dir.empty()) {
      candidate.assign(dir);
      if (candidate.back() != kDirSeparator) candidate += kDirSeparator;
    }
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return name;
}

FileHandle open_for_reading(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kNoFile;
  }
  return fd;
}

long read_some(FileHandle file, char* buffer, std::size_t size) {
  while (true) {
    ssize_t n = read(file, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

bool read_to_end(FileHandle file, std::string& contents) {
  contents.clear();
  // A regular file's size is only a hint for the first allocation: the file
  // may grow or shrink while it is read, and pipes have none.
  struct stat st;
  if (fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    off_t pos = lseek(file, 0, SEEK_CUR);
    if (pos >= 0 && pos <= st.st_size) {
      contents.reserve(static_cast<std::size_t>(st.st_size - pos) + 1);
      advise_huge_pages(&contents[0], contents.capacity());
    }
  }
  // Reading through a small buffer that stays in the cache and appending
  // costs less than zero-filling the whole block first and reading into it.
  std::string chunk(64 * 1024, '\0');
  while (true) {
    long n = read_some(file, &chunk[0], chunk.size());
    if (n < 0) {
      contents.clear();
      return false;
    }
    if (n == 0) return true;
    contents.append(chunk, 0, static_cast<std::size_t>(n));
  }
}

CreateResult create_for_writing(const std::string& path, CreateMode mode,
                                FileHandle& file) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= mode == CreateMode::kExclusive ? O_EXCL : O_TRUNC;
  int fd;
  do {
    fd = open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno == EEXIST && mode == CreateMode::kExclusive
               ? CreateResult::kExists
               : CreateResult::kFailed;
  }
  file = fd;
  return CreateResult::kCreated;
}

bool write_all(FileHandle file, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(file, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool close_file(FileHandle file) {
  return close(file) == 0;
}

bool path_exists(const std::string& path) {
  // Where the system can't tell (a directory that can't be searched, a
  // file where a directory should be), the name counts as free: creating
  // the file then fails and says so, instead of every name being tried.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string unique_name(const std::string& pattern) {
  constexpr std::string_view kXs = "XXXXXX";
  if (pattern.size() < kXs.size() ||
      pattern.compare(pattern.size() - kXs.size(), kXs.size(), kXs) != 0) {
    return std::string();
  }
  std::string name = pattern;
  const std::size_t base = pattern.size() - kXs.size();
  name[base + 2] = '.';
  // Positions of the five letters, the last changing fastest.
  const std::size_t letters[5] = {base, base + 1, base + 3, base + 4, base + 5};
  int digits[5] = {0, 0, 0, 0, 0};
  while (true) {
    for (int i = 0; i < 5; ++i) {
      name[letters[i]] = static_cast<char>('A' + digits[i]);
    }
    if (!path_exists(name)) return name;
    int i = 4;
    while (i >= 0 && ++digits[i] == 26) {
      digits[i] = 0;
      --i;
    }
    if (i < 0) return std::string();
  }
}

int run_command_line(const std::string& command_line) {
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  std::string line = command_line;
  char* argv[] = {sh, dash_c, &line[0], nullptr};
  pid_t pid;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return -1;
  // posix_spawn reports a shell that could not be loaded as a failure, so
  // from here on the interpreter was started; what it ran is not our
  // concern.
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

void write_stderr(std::string_view text) {
  write_all(STDERR_FILENO, text.data(), text.size());
}

}  // namespace platform
