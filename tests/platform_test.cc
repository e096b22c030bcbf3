#include "platform/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "test_files.h"

namespace {

platform::Platform& sys = platform::system_platform();

// The six X's become AA.AAA and count upwards from there like digits, the rightmost letter first.
TEST(UniqueName, TakesTheFirstFreeNameLastLetterFastest) {
  TempDir dir;
  const std::string pattern = dir.file("formXXXXXX");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.AAA"));
  write_file(dir.file("formAA.AAA"), "");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.AAB"));
  // Together with AAA, written above, this takes all 26 names that begin with AA.AA, so the next
  // one must carry into the letter before: ABA.
  for (char c = 'B'; c <= 'Z'; ++c) {
    write_file(dir.file(std::string("formAA.AA") + c), "");
  }
  // The call only finds a name and does not create the file; otherwise the symlink below could not
  // be made under it.
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.ABA"));
  // A dangling link takes its name too.
  ASSERT_EQ(symlink("nowhere", dir.file("formAA.ABA").c_str()), 0);
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.file("formAA.ABB"));
  // Five X's are not a valid pattern, and the answer is an empty name.
  EXPECT_EQ(platform::unique_name(sys, dir.file("formXXXXX")), "");
}

TEST(CreateForWriting, ExclusiveNeverTouchesAnExistingFile) {
  TempDir dir;
  write_file(dir.file("kept"), "precious");
  platform::File file;
  // A name already taken has a result of its own, kExists, so a caller can try another name; a
  // missing parent directory, below, is kFailed, where another name would not help.
  EXPECT_EQ(sys.create_for_writing(dir.file("kept"),
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kExists);
  EXPECT_EQ(read_file(dir.file("kept")), "precious");
  EXPECT_EQ(sys.create_for_writing(dir.file("missing/x"),
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kFailed);
  EXPECT_EQ(
      sys.create_for_writing(dir.path, platform::CreateMode::kTruncate, file),
      platform::CreateResult::kFailed);
}

TEST(OpenForReading, RefusesDirectoriesAndMissingFiles) {
  TempDir dir;
  // POSIX lets a directory be opened for reading, so refusing it takes a check beyond the open
  // itself.
  EXPECT_FALSE(sys.open_for_reading(dir.path).is_open());
  EXPECT_FALSE(sys.open_for_reading(dir.file("missing")).is_open());
  // This text belongs to the missing file just above, not to the directory refused before it.
  EXPECT_EQ(sys.last_error(), "No such file or directory");
}

TEST(OpenForReading, ARegularFileOnlyRefusesFifosAndDevicesAtOnce) {
  TempDir dir;
  write_file(dir.file("plain"), "text");
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // The link is followed and what it leads to is judged: this one is refused for its device, while
  // the link to a plain file is accepted.
  ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
  for (const char* name : {"fifo", "zero"}) {
    // A FIFO without a writer would block an ordinary open for ever.
    EXPECT_FALSE(
        sys.open_for_reading(dir.file(name), platform::ReadKind::kRegularFile)
            .is_open())
        << name;
  }
  EXPECT_FALSE(sys.open_for_reading(dir.path, platform::ReadKind::kRegularFile)
                   .is_open());
  // The same device opens under kAny, so the refusal above comes from the kind asked for.
  EXPECT_TRUE(
      sys.open_for_reading("/dev/zero", platform::ReadKind::kAny).is_open());
  // A regular file, also through a link, reads as usual.
  for (const char* name : {"plain", "link"}) {
    platform::File file =
        sys.open_for_reading(dir.file(name), platform::ReadKind::kRegularFile);
    ASSERT_TRUE(file.is_open()) << name;
    platform::Contents contents;
    ASSERT_TRUE(sys.read_to_end(file, contents)) << name;
    EXPECT_EQ(contents.bytes, "text") << name;
  }
}

TEST(ReplacingFiles, ATemporaryFileTakesTheTargetsPlaceInOneStep) {
  TempDir dir;
  const std::string target = dir.file("doc.txt");
  write_file(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0604), 0);
  std::string name;
  platform::File file;
  ASSERT_TRUE(sys.create_temporary_beside(target, name, file));
  // The name begins with a point and lies in the target's own directory, which lets a rename put
  // it in place without crossing file systems.
  EXPECT_EQ(name.rfind(dir.path + "/.", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // The temporary file is private to its owner at first, whatever the target's mode, here 0604.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second one gets a name of its own.
  std::string other;
  platform::File other_file;
  ASSERT_TRUE(sys.create_temporary_beside(target, other, other_file));
  EXPECT_NE(other, name);
  ASSERT_TRUE(sys.close(other_file));
  EXPECT_TRUE(sys.remove_file(other));
  EXPECT_FALSE(file_exists(other));

  // The mode is copied from the target while the old file still stands there, and before the
  // replacement, so the new document never appears under its name with 0600.
  ASSERT_TRUE(sys.set_permissions(file, target));
  ASSERT_TRUE(sys.write_all(file, "new", 3));
  ASSERT_TRUE(sys.close(file));
  // Until replace_file() the target keeps its old contents, even with the new file fully written
  // and closed.
  EXPECT_EQ(read_file(target), "old");
  ASSERT_TRUE(sys.replace_file(name, target));
  EXPECT_EQ(read_file(target), "new");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(
      sys.create_temporary_beside(dir.file("missing/doc.txt"), name, file));
  // A failed creation leaves the File closed, so there is nothing to clean up.
  EXPECT_FALSE(file.is_open());
}

// A file made new at `path`, open for writing; closed where none could be.
platform::File new_file(const std::string& path) {
  platform::File file;
  EXPECT_EQ(
      sys.create_for_writing(path, platform::CreateMode::kExclusive, file),
      platform::CreateResult::kCreated);
  return file;
}

TEST(ReserveSpace, WhatTheFileDidNotFillIsGivenBackAndItsBytesStay) {
  TempDir dir;
  platform::File file = new_file(dir.file("doc"));
  ASSERT_TRUE(file.is_open());
  const bool reserved = sys.reserve_space(file, 32u << 20);
  struct stat st;
  if (reserved) {
    // Set aside, but not counted in the size.
    ASSERT_EQ(stat(dir.file("doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 32ll << 20);
  }
  ASSERT_TRUE(sys.write_all(file, "a: 1\n", 5));
  // Only an empty file gets space set aside.
  EXPECT_FALSE(sys.reserve_space(file, 32u << 20));
  EXPECT_TRUE(sys.release_reserved_space(file));
  EXPECT_TRUE(sys.close(file));
  EXPECT_EQ(read_file(dir.file("doc")), "a: 1\n");
  ASSERT_EQ(stat(dir.file("doc").c_str(), &st), 0);
  EXPECT_LE(static_cast<long long>(st.st_blocks) * 512, 1ll << 20);
}

// A file "data" of kMappedSize bytes 'x', read into `contents` (mapped),
// then cut short to 5,000 bytes behind the mapping's back.
constexpr std::size_t kMappedSize = 1 << 20;
void map_then_cut(TempDir& dir, platform::Contents& contents) {
  write_file(dir.file("data"), std::string(kMappedSize, 'x'));
  platform::File file = sys.open_for_reading(dir.file("data"));
  ASSERT_TRUE(sys.read_to_end(file, contents));
  ASSERT_NE(contents.mapping, nullptr);
  ASSERT_EQ(contents.bytes.size(), kMappedSize);
  ASSERT_EQ(truncate(dir.file("data").c_str(), 5000), 0);
}

// A task beside the program reads the mapped data as the program does: a
// file that shrank reads as NUL past its new end there too, the fault
// taken on the thread that touched the page.
TEST(StartBeside, ATaskReadsAMappingThatShrankAsNul) {
  TempDir dir;
  platform::Contents contents;
  map_then_cut(dir, contents);
  const std::string_view bytes = contents.bytes;
  long xs = -1;
  if (!sys.start_beside(
          [&] { xs = std::count(bytes.begin(), bytes.end(), 'x'); }))
    GTEST_SKIP() << "one processor: no task is started beside";
  // One task at a time.
  EXPECT_FALSE(sys.start_beside([] {}));
  sys.join_beside();
  EXPECT_EQ(xs, 5000);
  EXPECT_EQ(bytes.find('\0'), 5000u);
}

// Blocks written behind reach the file whole and in the order handed, each
// buffer filled again only once the next block is handed over, as a
// writer must; closing waits for a block still being written; and a
// failed block is told by the next call, with the system's reason.
TEST(WriteBehind, BlocksArriveInOrderAndAFailureIsToldLater) {
  TempDir dir;
  platform::File file = new_file(dir.file("doc"));
  ASSERT_TRUE(file.is_open());
  std::string buffers[2] = {std::string(1 << 20, ' '),
                            std::string(1 << 20, ' ')};
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    std::string& block = buffers[i % 2];
    for (std::size_t k = 0; k < block.size(); k += 4096)
      block.replace(k, 4096, 4096, static_cast<char>('a' + (i + k) % 26));
    expected += block;
    ASSERT_TRUE(sys.write_behind(file, block.data(), block.size())) << i;
  }
  ASSERT_TRUE(sys.finish_writes(file));
  // A block still being written when the file is closed arrives too.
  ASSERT_TRUE(sys.write_behind(file, "tail", 4));
  EXPECT_TRUE(sys.close(file));
  EXPECT_TRUE(read_file(dir.file("doc")) == expected + "tail");

  platform::File full;
  ASSERT_EQ(sys.create_for_writing("/dev/full", platform::CreateMode::kTruncate,
                                   full),
            platform::CreateResult::kCreated);
  const bool written = sys.write_behind(full, buffers[0].data(), 1 << 20) &&
                       sys.write_behind(full, buffers[1].data(), 1 << 20) &&
                       sys.finish_writes(full);
  EXPECT_FALSE(written);
  EXPECT_EQ(sys.last_error(), "No space left on device");
  sys.close(full);
}

TEST(PathKind, TellsWhatStandsAtAPathWithoutFollowingLinks) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(sys.path_kind(dir.file("plain")), platform::PathKind::kRegularFile);
  EXPECT_EQ(sys.path_kind(dir.file("missing")), platform::PathKind::kNothing);
  EXPECT_EQ(sys.path_kind(dir.file("missing/x")), platform::PathKind::kNothing);
  // A path that runs through a plain file counts as nothing there, just like one through a missing
  // directory.
  EXPECT_EQ(sys.path_kind(dir.file("plain/x")), platform::PathKind::kNothing);
  for (const std::string& other : {dir.file("link"), dir.file("fifo"), dir.path,
                                   std::string("/dev/null")}) {
    // A link is kOther even though it leads to a regular file, because the link itself is looked
    // at.
    EXPECT_EQ(sys.path_kind(other), platform::PathKind::kOther) << other;
  }
}

TEST(ReadToEnd, MapsARegularFileAndReadsAFifo) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 20000; ++i)
    body += "f" + std::to_string(i) + "=v&";
  // Whole pages, and a part of one.
  for (std::size_t size : {std::size_t{1} << 16, body.size()}) {
    write_file(dir.file("data"), body.substr(0, size));
    platform::Contents mapped;
    {
      platform::File file = sys.open_for_reading(dir.file("data"));
      ASSERT_TRUE(sys.read_to_end(file, mapped));
    }
    // The mapping outlives the file.
    EXPECT_TRUE(mapped.mapping != nullptr);
    EXPECT_EQ(mapped.bytes, body.substr(0, size));
  }

  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { write_file(fifo, body); });
  platform::Contents piped;
  platform::File file = sys.open_for_reading(fifo);
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(sys.read_to_end(file, piped));
  writer.join();
  EXPECT_EQ(piped.mapping, nullptr);
  EXPECT_EQ(piped.bytes, body);
}

TEST(ReadToEnd, AFileThatShrinksWhileMappedReadsAsNulPastItsNewEnd) {
  TempDir dir;
  platform::Contents contents;
  map_then_cut(dir, contents);
  const std::string body(kMappedSize, 'x');
  // Every byte stays readable: what is left of the file, then NUL bytes
  // where its pages went.
  const std::string_view bytes = contents.bytes;
  EXPECT_EQ(bytes.find('\0'), 5000u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 'x'), 5000);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\0'),
            static_cast<long>(body.size() - 5000));
  // The cut is told apart from a failed read, and where it is.
  platform::ContentsState state = sys.contents_state(contents);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(state.size, 5000u);
  // Settled, the bytes are a copy of what is left, which no later change
  // of the file reaches.
  state = platform::settle_contents(sys, contents);
  EXPECT_EQ(state.size, 5000u);
  EXPECT_EQ(contents.mapping, nullptr);
  EXPECT_EQ(contents.bytes, body.substr(0, 5000));
  ASSERT_EQ(truncate(dir.file("data").c_str(), 0), 0);
  EXPECT_EQ(contents.bytes, body.substr(0, 5000));
}

TEST(ReadToEnd, ACutShortFileIsToldWithoutAPageTouchedPastItsEnd) {
  TempDir dir;
  write_file(dir.file("data"), std::string(3000, 'y'));
  platform::Contents contents;
  platform::File file = sys.open_for_reading(dir.file("data"));
  ASSERT_TRUE(sys.read_to_end(file, contents));
  EXPECT_EQ(sys.contents_state(contents).size, 3000u);
  // Within the one page: no fault, the file's size tells.
  ASSERT_EQ(truncate(dir.file("data").c_str(), 1000), 0);
  EXPECT_EQ(sys.contents_state(contents).size, 1000u);
  EXPECT_FALSE(sys.contents_state(contents).failed);
}

// Puts `fd` in the place of the standard descriptor `standard` until the
// end of the scope.
class StandardStreamSwap {
 public:
  StandardStreamSwap(int standard, int fd)
      : standard_(standard), saved_(dup(standard)) {
    dup2(fd, standard);
  }
  ~StandardStreamSwap() {
    dup2(saved_, standard_);
    ::close(saved_);
  }

 private:
  int standard_;
  int saved_;
};

TEST(StandardStreams, FilesOfTheirOwnThatLeaveTheStreamsOpen) {
  TempDir dir;
  write_file(dir.file("in"), "skipped|name=value&more=1");
  const int in_fd = open(dir.file("in").c_str(), O_RDONLY);
  const int out_fd =
      open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(in_fd, 0);
  ASSERT_GE(out_fd, 0);
  ASSERT_EQ(lseek(in_fd, 8, SEEK_SET), 8);
  platform::Contents contents;
  bool read = false;
  bool written = false;
  bool closed = false;
  bool in_open_after = false;
  bool out_open_after = false;
  {
    StandardStreamSwap in_swap(STDIN_FILENO, in_fd);
    StandardStreamSwap out_swap(STDOUT_FILENO, out_fd);
    platform::File in = sys.standard_input();
    platform::File out = sys.standard_output();
    // Read from where standard input stood, and the bytes written go
    // through as they are.
    read = in.is_open() && sys.read_to_end(in, contents);
    written = out.is_open() && sys.write_all(out, "one\r\ntwo\n", 9);
    closed = sys.close(in) && sys.close(out);
    in_open_after = fcntl(STDIN_FILENO, F_GETFD) != -1;
    out_open_after = fcntl(STDOUT_FILENO, F_GETFD) != -1;
    // The stream itself writes on where the File left off.
    sys.write_stdout("three\n");
  }
  ::close(in_fd);
  ::close(out_fd);
  EXPECT_TRUE(read);
  EXPECT_EQ(contents.bytes, "name=value&more=1");
  EXPECT_TRUE(written);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(in_open_after);
  EXPECT_TRUE(out_open_after);
  EXPECT_EQ(read_file(dir.file("out")), "one\r\ntwo\nthree\n");
}

TEST(ProgramPath, FindsABareNameThroughPath) {
  TempDir dir;
  const std::string bin = dir.file("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  write_file(bin + "/mervale", "#!/bin/sh\n");
  ASSERT_EQ(chmod((bin + "/mervale").c_str(), 0755), 0);
  // Not executable: skipped, as the shell skips it.
  write_file(dir.file("mervale"), "");

  const char* old = getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", (dir.path + ":" + bin + "/:/nonexistent").c_str(), 1);
  EXPECT_EQ(sys.program_path("mervale"), bin + "/mervale");
  EXPECT_EQ(sys.program_path("./mervale"), "./mervale");
  // Not found, or no PATH at all: the running file, never a bare name that
  // would make the current directory the program's.
  const std::string own = sys.executable_path();
  ASSERT_NE(own.find('/'), std::string::npos);
  EXPECT_EQ(sys.program_path("unknown-program"), own);
  EXPECT_EQ(sys.program_path(""), own);
  // An empty entry is the current directory, named as a path.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(bin.c_str()), 0);
  setenv("PATH", ":/nonexistent", 1);
  EXPECT_EQ(sys.program_path("mervale"), "./mervale");
  unsetenv("PATH");
  EXPECT_EQ(sys.program_path("mervale"), own);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  setenv("PATH", saved.c_str(), 1);
}

// Permission bits of what stands at the path itself, a link not being followed, or -1 if nothing
// can be examined there.
int mode_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

TEST(MakePrivateDirectory, MadeForTheUserAloneAndRefusedWhenNotOwnOrALink) {
  TempDir dir;
  // Missing directories above are made too, all 0700.
  const std::string cache = dir.file("home/.cache/mervale");
  EXPECT_TRUE(sys.make_private_directory(cache));
  EXPECT_EQ(mode_of(cache), 0700);
  EXPECT_EQ(mode_of(dir.file("home/.cache")), 0700);
  // An existing directory of the user's own serves as it is, unless others
  // may write it: then it is made the user's alone again.
  ASSERT_EQ(chmod(cache.c_str(), 0755), 0);
  EXPECT_TRUE(sys.make_private_directory(cache + "/"));
  EXPECT_EQ(mode_of(cache), 0755);
  for (int open_mode : {0777, 0775, 0757}) {
    ASSERT_EQ(chmod(cache.c_str(), open_mode), 0);
    EXPECT_TRUE(sys.make_private_directory(cache));
    EXPECT_EQ(mode_of(cache), 0700) << std::oct << open_mode;
  }

  ASSERT_EQ(symlink(cache.c_str(), dir.file("link").c_str()), 0);
  EXPECT_FALSE(sys.make_private_directory(dir.file("link")));
  write_file(dir.file("plain"), "");
  EXPECT_FALSE(sys.make_private_directory(dir.file("plain")));
  EXPECT_FALSE(sys.make_private_directory(dir.file("plain/below")));
  if (geteuid() == 0) {
    const std::string foreign = dir.file("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(sys.make_private_directory(foreign));
  }
}

TEST(ForeignInSharedDirectory,
     AnotherUsersLinkOrFifoInAStickyWorldWritableDir) {
  TempDir dir;
  const std::string shared = dir.file("shared");
  const std::string plain = dir.file("plain");
  for (const std::string& d : {shared, plain}) {
    ASSERT_EQ(mkdir(d.c_str(), 0777), 0);
    ASSERT_EQ(chmod(d.c_str(), d == shared ? 01777 : 0777), 0);
    ASSERT_EQ(symlink("/nowhere", (d + "/link").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0666), 0);
    write_file(d + "/file", "");
  }
  // The user's own entries are never refused.
  EXPECT_FALSE(sys.foreign_in_shared_directory(shared + "/link"));
  EXPECT_FALSE(sys.foreign_in_shared_directory(shared + "/fifo"));
  EXPECT_FALSE(sys.foreign_in_shared_directory(shared + "/missing"));
  if (geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs root";
  for (const std::string& d : {shared, plain}) {
    for (const char* name : {"/link", "/fifo", "/file"}) {
      ASSERT_EQ(lchown((d + name).c_str(), 65533, 65533), 0);
    }
  }
  EXPECT_TRUE(sys.foreign_in_shared_directory(shared + "/link"));
  EXPECT_TRUE(sys.foreign_in_shared_directory(shared + "/fifo"));
  // A regular file is replaced, not written through; a directory that is
  // not shared the sticky way is its owner's business.
  EXPECT_FALSE(sys.foreign_in_shared_directory(shared + "/file"));
  EXPECT_FALSE(sys.foreign_in_shared_directory(plain + "/link"));
  EXPECT_FALSE(sys.foreign_in_shared_directory(plain + "/fifo"));
  // Nor an entry of the shared directory's own owner.
  ASSERT_EQ(chown(shared.c_str(), 65533, 65533), 0);
  EXPECT_FALSE(sys.foreign_in_shared_directory(shared + "/link"));
}

TEST(LastFailureWasRefusal, OnlyForPermissionAndReadOnly) {
  TempDir dir;
  platform::File file;
  EXPECT_EQ(sys.create_for_writing(dir.file("missing/x"),
                                   platform::CreateMode::kTruncate, file),
            platform::CreateResult::kFailed);
  // A missing directory is a failure but not a refusal: permissions did not stand in the way.
  EXPECT_FALSE(sys.last_failure_was_refusal());
  // The superuser is refused nothing by permissions.
  if (geteuid() != 0) {
    // Without write permission on the directory, no new name can be made in it.
    ASSERT_EQ(chmod(dir.path.c_str(), 0500), 0);
    EXPECT_EQ(sys.create_for_writing(dir.file("x"),
                                     platform::CreateMode::kTruncate, file),
              platform::CreateResult::kFailed);
    EXPECT_TRUE(sys.last_failure_was_refusal());
    ASSERT_EQ(chmod(dir.path.c_str(), 0700), 0);
  }
}

TEST(ExecutablePath, TheRunningFileWithLinksResolved) {
  const std::string own = sys.executable_path();
  ASSERT_FALSE(own.empty());
  // Tied to the name of the test program: renaming that program means changing this text.
  EXPECT_EQ(own.substr(own.rfind('/') + 1), "mervale_unit_tests");
  EXPECT_EQ(sys.real_path(own), own);

  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("d").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.file("d").c_str(), dir.file("link").c_str()), 0);
  // The temporary directory may itself lie behind a link, so the expected paths are built on its
  // resolved form.
  const std::string real = sys.real_path(dir.path);
  // The link is resolved before the two points are applied: link leads to d, its parent is the
  // temporary directory, and d follows from there.
  EXPECT_EQ(sys.real_path(dir.file("link/../d/./")), real + "/d");
  EXPECT_EQ(sys.real_path(dir.file("link")), real + "/d");
  EXPECT_EQ(sys.real_path(dir.file("missing")), "");
}

TEST(EnvironmentVariable, SetEmptyAndUnset) {
  setenv("MERVALE_TEST_VARIABLE", "", 1);
  // A variable set to nothing gives an empty text, which must stay distinct from the nullopt of an
  // unset one.
  EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), "");
  setenv("MERVALE_TEST_VARIABLE", "/x y", 1);
  EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), "/x y");
  unsetenv("MERVALE_TEST_VARIABLE");
  EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), std::nullopt);
}

TEST(QuoteForShell, TheShellReadsBackTheExactName) {
  EXPECT_EQ(platform::quote_for_shell("plain"), "'plain'");
  // Nothing can be escaped inside single quotes, so the quotes are closed, an escaped apostrophe
  // is added, and they are opened again. An empty name still needs its pair of quotes, or the
  // shell would see no word at all.
  EXPECT_EQ(platform::quote_for_shell("it's"), "'it'\\''s'");
  EXPECT_EQ(platform::quote_for_shell(""), "''");
}

}  // namespace
