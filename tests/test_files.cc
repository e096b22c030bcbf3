/*
 * Gives tests real files to work on and readable text for their failure messages. A TempDir owns
 * its directory from construction to destruction, and tests read and write below its path. Failed
 * reads and writes are reported as failures of the running test, not returned to the caller.
 */
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

TempDir::TempDir() {
  // A name that no one else has created: create_directory fails on an
  // existing one, so two tests never share a directory.
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::error_code error;
  const std::filesystem::path temp =
      std::filesystem::temp_directory_path(error);
  for (int tries = 0; tries < 100 && !error; ++tries) {
    const std::filesystem::path candidate =
        temp / ("mervale-test-" + std::to_string(random() % 1000000000));
    // For a directory that already exists this gives false without an error, so the loop tries
    // another number; a real error ends it.
    if (std::filesystem::create_directory(candidate, error)) {
      path = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "no temporary directory: " << error.message();
}

TempDir::~TempDir() {
  // The overload with an error code doesn't report failures by throwing, which in a destructor
  // would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffered bytes, so that a failed write shows in the check below.
  out.close();
  ASSERT_TRUE(out.good()) << "could not write " << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // EXPECT, because ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(in.good()) << "could not read " << path;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool file_exists(const std::string& path) {
  std::error_code error;
  // Links are not followed, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::string visible(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\r') {
      shown += "\\r";
    } else if (c == '\n') {
      // The real break after the visible one keeps long documents readable line by line.
      shown += "\\n\n";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}
