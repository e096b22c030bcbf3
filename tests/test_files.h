// Small helpers for tests that need real files: a temporary directory that
// removes itself, and whole-file reads and writes.
#ifndef MERVALE_TESTS_TEST_FILES_H_
#define MERVALE_TESTS_TEST_FILES_H_

#include <string>

struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory's path, with no trailing separator.
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& contents);
// The whole file; fails the current test when it can't be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// How many files the test program holds open (descriptors on POSIX,
// handles on Windows): a test that runs a piece of code many times shows
// a leak as a growing count.
long open_file_count();

// Shows control characters, so that a failing comparison of documents tells
// where the line ends differ.
std::string visible(const std::string& text);

#endif  // MERVALE_TESTS_TEST_FILES_H_
