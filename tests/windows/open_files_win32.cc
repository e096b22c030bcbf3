/*
 * Counts every kind of kernel handle the process holds, not files alone; -1 means the query
 * failed.
 */
#include <windows.h>

#include "test_files.h"

long open_file_count() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) return -1;
  return static_cast<long>(count);
}
