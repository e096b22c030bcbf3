#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "test_files.h"

// Every descriptor number is asked about, since not every system lists a
// process's open files in a directory (/proc/self/fd, /dev/fd).
long open_file_count() {
  const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  long count = 0;
  for (int fd = 0; fd < limit; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++count;
  }
  return count;
}
