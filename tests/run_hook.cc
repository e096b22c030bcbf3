// Loaded into a run of mervale (LD_PRELOAD) to change a file at one exact
// moment of the run, as another program may at any moment: right after the
// data file or the template is mapped, or when a file of a given name is
// opened. Set by the environment:
//   MERVALE_HOOK_AT      "madvise:N" (the N-th call that advises reading
//                        in sequence, which follows each mapping of a file)
//                        "write:N" (the N-th write), or "open:TEXT" (the
//                        first open of a path holding TEXT);
//   MERVALE_HOOK_STOP    (set at all) stop the run there, with SIGSTOP;
//   MERVALE_HOOK_FILE    the file to change;
//   MERVALE_HOOK_CUT     cut it to this many bytes, or
//   MERVALE_HOOK_APPEND  append these bytes to it;
//   MERVALE_HOOK_MARK    a file that the hook creates when it has acted;
//   MERVALE_HOOK_LOADED  a file that it creates when it is loaded.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

bool done = false;
int madvise_calls = 0;
int write_calls = 0;

// Tells the test that the hook is in the run at all.
__attribute__((constructor)) void loaded() {
  if (const char* mark = getenv("MERVALE_HOOK_LOADED")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
  }
}

void act() {
  done = true;
  // Stopped, for the test to look at the run as it stands and go on.
  if (getenv("MERVALE_HOOK_STOP") != nullptr) raise(SIGSTOP);
  const char* file = getenv("MERVALE_HOOK_FILE");
  if (file == nullptr) return;
  if (const char* cut = getenv("MERVALE_HOOK_CUT")) {
    if (truncate(file, atol(cut)) != 0) return;
  } else if (const char* more = getenv("MERVALE_HOOK_APPEND")) {
    const int fd = open(file, O_WRONLY | O_APPEND);
    if (fd < 0) return;
    const ssize_t written = write(fd, more, strlen(more));
    close(fd);
    if (written < 0) return;
  }
  if (const char* mark = getenv("MERVALE_HOOK_MARK")) {
    const int fd = open(mark, O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
  }
}

// The part of MERVALE_HOOK_AT behind `kind` and ':', or null.
const char* hook_at(const char* kind) {
  const char* at = getenv("MERVALE_HOOK_AT");
  const size_t n = strlen(kind);
  if (done || at == nullptr || strncmp(at, kind, n) != 0 || at[n] != ':') {
    return nullptr;
  }
  return at + n + 1;
}

void opening(const char* path) {
  const char* text = hook_at("open");
  if (text != nullptr && strstr(path, text) != nullptr) act();
}

// The system's `name` (open or open64), called after the hook's look at
// `path`; the mode is among `args` only for a file that may be created.
int open_through(const char* name, const char* path, int flags, va_list args) {
  using Real = int (*)(const char*, int, ...);
  const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE))
                          ? static_cast<mode_t>(va_arg(args, int))
                          : 0;
  opening(path);
  return real(path, flags, mode);
}

}  // namespace

extern "C" {

int madvise(void* start, size_t length, int advice) {
  using Real = int (*)(void*, size_t, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "madvise"));
  const int result = real(start, length, advice);
  if (const char* n = hook_at("madvise")) {
    if (advice == MADV_SEQUENTIAL && ++madvise_calls == atoi(n)) act();
  }
  return result;
}

ssize_t write(int fd, const void* data, size_t size) {
  using Real = ssize_t (*)(int, const void*, size_t);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "write"));
  if (const char* n = hook_at("write")) {
    if (++write_calls == atoi(n)) act();
  }
  return real(fd, data, size);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_through("open64", path, flags, args);
  va_end(args);
  return fd;
}

// What a build with checked library calls (_FORTIFY_SOURCE, as in a
// release build) calls for an open that creates nothing.
int __open_2(const char* path, int flags) {
  using Real = int (*)(const char*, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__open_2"));
  opening(path);
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  using Real = int (*)(const char*, int);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "__open64_2"));
  opening(path);
  return real(path, flags);
}
}
