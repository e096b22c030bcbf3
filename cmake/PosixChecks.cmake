# What this POSIX system offers, found when the build is configured, so that
# the platform layer asks for a feature rather than for a system's name.
# The answers go into generated/platform/platform_config.h.
include(CheckCXXSourceCompiles)
include(CheckSymbolExists)

# Space set aside ahead of writing, without the file's size changing.
check_cxx_source_compiles("
  #include <fcntl.h>
  int main() { return fallocate(1, FALLOC_FL_KEEP_SIZE, 0, 4096); }"
  HAVE_FALLOCATE)

# The type of the file system a file is on, as a number.
check_cxx_source_compiles("
  #include <sys/vfs.h>
  int main() { struct statfs fs; fstatfs(0, &fs); return (int)fs.f_type; }"
  HAVE_FSTATFS_F_TYPE)

# How many processors this process may run on, which its parent may have
# limited to fewer than the machine has.
check_cxx_source_compiles("
  #include <sched.h>
  int main() { cpu_set_t s; return sched_getaffinity(0, sizeof s, &s) == 0
                                     ? CPU_COUNT(&s) : 0; }"
  HAVE_SCHED_GETAFFINITY)

# Where a new thread may first run, so that it need not wait for the
# processor of the thread that started it.
check_cxx_source_compiles("
  #include <pthread.h>
  #include <sched.h>
  int main() { pthread_attr_t a; cpu_set_t s; CPU_ZERO(&s);
               pthread_attr_init(&a);
               return pthread_attr_setaffinity_np(&a, sizeof s, &s) +
                      sched_getcpu(); }"
  HAVE_PTHREAD_ATTR_SETAFFINITY_NP)

check_cxx_source_compiles("
  #include <stdlib.h>
  #include <fcntl.h>
  int main() { char n[] = \"xXXXXXX\"; return mkostemp(n, O_CLOEXEC); }"
  HAVE_MKOSTEMP)

# How the running program finds its own file: the loader's record, the
# process table, or a link that the system keeps for each process.
check_cxx_source_compiles("
  #include <mach-o/dyld.h>
  int main() { char b[8]; uint32_t n = sizeof b;
               return _NSGetExecutablePath(b, &n); }"
  HAVE_NSGETEXECUTABLEPATH)
check_cxx_source_compiles("
  #include <sys/types.h>
  #include <sys/sysctl.h>
  int main() { int m[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PATHNAME, -1};
               char b[8]; size_t n = sizeof b;
               return sysctl(m, 4, b, &n, 0, 0); }"
  HAVE_KERN_PROC_PATHNAME)
set(MERVALE_EXECUTABLE_LINK "")
if(CMAKE_SYSTEM_NAME MATCHES "^(Linux|Android)$")
  set(MERVALE_EXECUTABLE_LINK "/proc/self/exe")
elseif(NOT CMAKE_CROSSCOMPILING)
  foreach(link /proc/self/exe /proc/curproc/exe /proc/curproc/file
               /proc/self/path/a.out)
    if(EXISTS ${link})
      set(MERVALE_EXECUTABLE_LINK ${link})
      break()
    endif()
  endforeach()
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/platform/platform_config.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/platform_config.h)
