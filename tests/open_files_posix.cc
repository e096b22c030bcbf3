/*
 * Counts the process's open descriptors through /proc, including the listing's own.
 */
#include <filesystem>
#include <iterator>

#include "test_files.h"

long open_file_count() {
  auto it = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<long>(std::distance(begin(it), end(it)));
}
