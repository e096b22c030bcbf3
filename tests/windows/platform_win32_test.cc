// The Windows platform layer against the real system (under Wine in a cross
// build).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <aclapi.h>

#include <filesystem>
#include <string>

#include "common/paths.h"
#include "platform/platform.h"
#include "test_files.h"

namespace {

// Runs the platform layer's operations on real files, environment variables and child processes
// through the single `sys` reference that all tests here share. Results are mostly checked by
// another route, such as the test helpers, std::filesystem or direct Win32 calls, so that a
// mistake made the same way in writing and reading still shows. Tests that need files make their
// own TempDir, and ScopedEnvironment puts changed variables back, so no test relies on another's
// leftovers.
platform::Platform& sys = platform::system_platform();

// A name with Greek and Chinese letters: in no ANSI code page at once.
const std::string kWideName =
    "\xce\xa6\xcf\x8c\xcf\x81\xce\xbc\xce\xb1-"
    "\xe8\xa1\xa8\xe6\xa0\xbc";

// Paths are UTF-8 strings here. Building a std::filesystem::path straight from a std::string would
// read it in the ANSI code page on Windows and garble names such as kWideName.
std::filesystem::path utf8_path(const std::string& path) {
  return std::filesystem::u8path(path);
}

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
 public:
  // Keeps the `name` pointer itself, not a copy, so the string must outlive this object; the
  // callers pass literals. A null `value` removes the variable for the scope.
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[1024];
    const DWORD length = GetEnvironmentVariableW(name, old, 1024);
    // The call returns 0 for an unset variable, and the size it needs when the buffer is too
    // small. Only a length between those limits means that `old` holds the value.
    had_ = length > 0 && length < 1024;
    if (had_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value);
  }
  // A null value deletes the variable, so one that was not there before is gone again rather than
  // left empty.
  ~ScopedEnvironment() {
    SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr);
  }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// The six X's become two letters, a dot and three letters, so formXXXXXX starts at formAA.AAA and
// the last letter moves first.
TEST(Win32UniqueName, TakesTheFirstFreeNameLastLetterFastest) {
  TempDir dir;
  const std::string pattern = dir.path + "\\formXXXXXX";
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.path + "\\formAA.AAA");
  write_file(dir.file("formAA.AAA"), "");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.path + "\\formAA.AAB");
  // A directory takes its name too.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("formAA.AAB")));
  // unique_name only proposes a name and creates nothing: create_directory above returns true only
  // when it makes the directory itself, so formAA.AAB was still free after being returned.
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.path + "\\formAA.AAC");
  // The system's names are not case-sensitive.
  write_file(dir.file("FORMaa.aac"), "");
  EXPECT_EQ(platform::unique_name(sys, pattern), dir.path + "\\formAA.AAD");
}

TEST(Win32CreateForWriting, ExclusiveNeverTouchesAnExistingName) {
  TempDir dir;
  write_file(dir.file("kept"), "precious");
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  platform::File file;
  // kExists is kept apart from kFailed so that a caller can tell a taken name, be it a file or a
  // directory, from a place where nothing can be created, such as the missing parent below.
  EXPECT_EQ(sys.create_for_writing(dir.path + "\\kept",
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kExists);
  EXPECT_EQ(read_file(dir.file("kept")), "precious");
  EXPECT_EQ(sys.create_for_writing(dir.path + "\\sub",
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kExists);
  EXPECT_EQ(sys.create_for_writing(dir.path + "\\missing\\x",
                                   platform::CreateMode::kExclusive, file),
            platform::CreateResult::kFailed);
  // Truncating has no "exists" answer: a directory in the way is a plain failure, with a message
  // in last_error().
  EXPECT_EQ(sys.create_for_writing(dir.path + "\\sub",
                                   platform::CreateMode::kTruncate, file),
            platform::CreateResult::kFailed);
  EXPECT_FALSE(sys.last_error().empty());
  // None of the four failed calls may leave `file` open.
  EXPECT_FALSE(file.is_open());
}

TEST(Win32CreateForWriting, WritesTheBytesExactlyAndTruncates) {
  TempDir dir;
  const std::string path = dir.path + "\\out.txt";
  // The old text has 28 bytes and the new one 11, so a tail left by a missing truncation would
  // show in the comparison.
  write_file(path, "an older and longer document");
  platform::File file;
  ASSERT_EQ(sys.create_for_writing(path, platform::CreateMode::kTruncate, file),
            platform::CreateResult::kCreated);
  // Bytes that text mode would alter: a lone \n would grow a \r, and \x1a can end a read early.
  // The NUL is added as a std::string because a literal converted to one would stop there.
  const std::string bytes = "a\nb\r\nc\rd\x1a" + std::string(1, '\0') + "e";
  ASSERT_TRUE(sys.write_all(file, bytes.data(), bytes.size()));
  ASSERT_TRUE(sys.close(file));
  EXPECT_EQ(read_file(path), bytes);
}

TEST(Win32OpenForReading, RefusesDirectoriesMissingFilesAndDevices) {
  TempDir dir;
  EXPECT_FALSE(sys.open_for_reading(dir.path).is_open());
  EXPECT_FALSE(sys.open_for_reading(dir.path + "\\missing").is_open());
  EXPECT_FALSE(sys.last_error().empty());
  // Windows ends its own message texts with a line break, which has to be gone before the text is
  // put into a longer message.
  EXPECT_NE(sys.last_error().back(), '\n');
  // Device names are not files, in any directory and with any extension.
  for (const std::string& name :
       {std::string("NUL"), std::string("CON"), dir.path + "\\con.mvr",
        dir.path + "\\nul.mvt"}) {
    // Opened as a file, NUL would look like an empty document and CON would wait on the console.
    EXPECT_FALSE(sys.open_for_reading(name).is_open()) << name;
  }
}

TEST(Win32Files, NamesOutsideTheAnsiCodePage) {
  TempDir dir;
  const std::string path = dir.path + "\\" + kWideName + ".txt";
  platform::File file;
  ASSERT_EQ(
      sys.create_for_writing(path, platform::CreateMode::kExclusive, file),
      platform::CreateResult::kCreated);
  ASSERT_TRUE(sys.write_all(file, "x=1", 3));
  ASSERT_TRUE(sys.close(file));
  // Asks the file system directly. Had the layer mangled the name the same way on creating and on
  // opening, its own calls would still agree with each other.
  EXPECT_TRUE(std::filesystem::exists(utf8_path(path)));
  EXPECT_TRUE(sys.path_exists(path));

  platform::File in = sys.open_for_reading(path);
  ASSERT_TRUE(in.is_open());
  platform::Contents contents;
  ASSERT_TRUE(sys.read_to_end(in, contents));
  EXPECT_EQ(contents.bytes, "x=1");
}

TEST(Win32ProgramPath, IsWhereTheSystemLoadedTheProgramFrom) {
  // The argument is deliberately false: the result must come from the system, not from what the
  // program was told its name is.
  const std::string path = sys.program_path("a name that is not the path");
  ASSERT_GT(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  const std::string directory = program_directory_of(path);
  // program_directory_of keeps the closing separator, so what follows it is exactly the file name.
  // received_by_viewer relies on this when it appends the recorder's name directly.
  EXPECT_EQ(path.substr(directory.size()), "mervale_unit_tests.exe") << path;
  EXPECT_TRUE(std::filesystem::is_directory(utf8_path(directory)));
}

// Runs the recording program on `word` through the command interpreter, as
// a viewer is run on a document's name, and returns what it received.
std::string received_by_viewer(const TempDir& dir, const std::string& word) {
  const std::string recorder =
      program_directory_of(sys.program_path("")) + "mervale_record_args.exe";
  const std::string out = dir.path + "\\received.txt";
  // Several words are run in one directory. Without the removal, a run that wrote nothing would
  // hand back the previous word's output.
  std::filesystem::remove(utf8_path(out));
  int status = -1;
  // Each part is quoted by itself; the spaces between them stay outside the quotes and separate
  // the arguments.
  EXPECT_TRUE(sys.run_command_line(platform::quote_for_shell(recorder) + " " +
                                       platform::quote_for_shell(out) + " " +
                                       platform::quote_for_shell(word),
                                   status));
  EXPECT_EQ(status, 0);
  std::string received;
  // If the recorder left no file, the result stays empty and the caller's comparison fails.
  platform::File file = sys.open_for_reading(out);
  platform::Contents contents;
  if (file.is_open() && sys.read_to_end(file, contents)) {
    received.assign(contents.bytes);
  }
  return received;
}

TEST(Win32RunCommandLine, TheViewerReceivesTheWholeName) {
  TempDir dir;
  // Each word holds something that cmd or the argument parser treats specially: spaces, &,
  // parentheses, redirection signs, list separators, a closing backslash. Percent signs are the
  // hardest, since cmd expands %name% even inside quotes.
  const std::string words[] = {
      "C:\\TOOLS\\formdata.htm",
      "C:\\My Documents\\form data.htm",
      "C:\\R&D\\a&b.txt",
      "C:\\x (1)\\a|b<c>d^e.txt",
      "C:\\a,b;c=d\\e.txt",
      "C:\\dir\\",
      "C:\\100%\\x.txt",
      "C:\\a%%b.txt",
      "C:\\a%no such variable%b.txt",
      "C:\\" + kWideName + "\\formdata.txt",
  };
  for (const std::string& word : words) {
    EXPECT_EQ(received_by_viewer(dir, word), word);
  }
}

TEST(Win32RunCommandLine, ReportsWhetherTheInterpreterStartedAndItsExitCode) {
  int status = -1;
  // True means that the interpreter ran, not that the command succeeded: `exit 3` gives true with
  // status 3.
  EXPECT_TRUE(sys.run_command_line("exit 3", status));
  EXPECT_EQ(status, 3);
  EXPECT_TRUE(sys.run_command_line("exit 0", status));
  EXPECT_EQ(status, 0);
  {
    // COMSPEC names the interpreter to start, so a path that doesn't exist makes the start itself
    // fail, and this is reported as false.
    ScopedEnvironment comspec(L"COMSPEC", L"C:\\no such dir\\cmd.exe");
    EXPECT_FALSE(sys.run_command_line("exit 0", status));
    EXPECT_FALSE(sys.last_error().empty());
  }
  {
    // Without COMSPEC the system's own cmd.exe is used.
    ScopedEnvironment comspec(L"COMSPEC", nullptr);
    EXPECT_TRUE(sys.run_command_line("exit 0", status));
  }
  // Programs are never started without cmd.
  EXPECT_FALSE(sys.run_program({"cmd.exe", "/c", "exit 0"}, status));
}

TEST(Win32WriteStderr, WritesTextLinesTheSystemsWay) {
  TempDir dir;
  const std::string path = dir.path + "\\stderr.txt";
  HANDLE file = CreateFileW(utf8_path(path).wstring().c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  // Only the Win32 standard handle is swapped, so write_stderr has to look it up at the time of
  // each call for its text to land in the file.
  SetStdHandle(STD_ERROR_HANDLE, file);
  sys.write_stderr("first\nsecond: " + kWideName + "\n");
  sys.write_stderr("no line break");
  // Put back before the file is closed, so that standard error never refers to a closed handle.
  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(file);
  // Each \n becomes \r\n, the UTF-8 bytes pass unchanged, and the second call gets no line break
  // added.
  EXPECT_EQ(read_file(path),
            "first\r\nsecond: " + kWideName + "\r\nno line break");
}

TEST(Win32QuoteForShell, QuotesForTheCommandInterpreter) {
  EXPECT_EQ(platform::quote_for_shell("plain"), "\"plain\"");
  EXPECT_EQ(platform::quote_for_shell("a b&c"), "\"a b&c\"");
  // A closing backslash must not escape the closing quote.
  EXPECT_EQ(platform::quote_for_shell("C:\\dir\\"), "\"C:\\dir\\\\\"");
  // Backslashes are doubled only before the closing quote: the one inside a\b stays single, while
  // the two at the end become four.
  EXPECT_EQ(platform::quote_for_shell("a\\b\\\\"), "\"a\\b\\\\\\\\\"");
  // An empty word still needs its quotes, or the argument would vanish from the command line.
  EXPECT_EQ(platform::quote_for_shell(""), "\"\"");
}

TEST(Win32EnvironmentVariable, TellsUnsetFromEmpty) {
  {
    ScopedEnvironment set(L"MERVALE_TEST_VARIABLE", L"C:\\x y");
    EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), "C:\\x y");
  }
  EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), std::nullopt);
  const std::wstring wide = utf8_path(kWideName).wstring();
  // The environment holds UTF-16, and the value must come back as the same UTF-8 bytes.
  ScopedEnvironment set(L"MERVALE_TEST_VARIABLE", wide.c_str());
  EXPECT_EQ(sys.environment_variable("MERVALE_TEST_VARIABLE"), kWideName);
}

// The folders come from the system: the environment, which the user or
// the program that starts Mervale sets, does not move them.
TEST(Win32KnownFolder, TheSystemsFoldersWhateverTheEnvironmentSays) {
  using platform::KnownFolder;
  const struct {
    KnownFolder folder;
    const wchar_t* variable;
  } cases[] = {{KnownFolder::kRoamingAppData, L"APPDATA"},
               {KnownFolder::kLocalAppData, L"LOCALAPPDATA"},
               {KnownFolder::kProgramData, L"PROGRAMDATA"}};
  for (const auto& c : cases) {
    const std::optional<std::string> folder = sys.known_folder(c.folder);
    ASSERT_TRUE(folder.has_value());
    // A drive's absolute path, no separator at the end.
    ASSERT_GT(folder->size(), 3u);
    EXPECT_EQ(folder->substr(1, 2), ":\\") << *folder;
    EXPECT_NE(folder->back(), '\\') << *folder;
    EXPECT_EQ(sys.path_kind(*folder), platform::PathKind::kOther) << *folder;
    // `folder` was read before this override, so comparing the two answers shows whether the
    // variable has any influence. The override ends with each round.
    ScopedEnvironment moved(c.variable, L"C:\\elsewhere");
    EXPECT_EQ(sys.known_folder(c.folder), folder);
  }
  EXPECT_NE(sys.known_folder(KnownFolder::kRoamingAppData),
            sys.known_folder(KnownFolder::kLocalAppData));
}

TEST(Win32RealPath, AbsoluteWithoutDotsOrTrailingSeparator) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
  write_file(dir.file("sub/file.txt"), "");
  // Expected paths are built on this result, not on dir.path, because the temporary directory may
  // itself be spelled in a way that real_path changes.
  const std::string real = sys.real_path(dir.path);
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.substr(1, 2), ":\\") << real;
  EXPECT_NE(real.back(), '\\');
  EXPECT_EQ(sys.real_path(dir.path + "\\sub\\..\\sub\\.\\file.txt"),
            real + "\\sub\\file.txt");
  EXPECT_EQ(sys.real_path(dir.path + "\\sub\\"), real + "\\sub");
  // An empty string is the failure value; a path that doesn't exist has no real path.
  EXPECT_EQ(sys.real_path(dir.path + "\\missing"), "");
  EXPECT_EQ(sys.executable_path(), sys.real_path(sys.program_path("")));
}

// How many entries the access list of a file or directory has. Made for
// the user alone, it has two: the user and the system. (Wine derives the
// list from the Unix mode, where "everyone" is a third entry; it keeps
// neither a list's protection from inheritance nor a list set on an
// existing file, so those are not checked here.)
DWORD access_entries_of(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring wide = utf8_path(path).wstring();
  if (GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no access list for " << path;
    return 0;
  }
  // `dacl` points into `descriptor`, so the count is read before LocalFree. A null list, which
  // Windows takes as access for everyone, counts as 0 and so fails the callers' checks for two
  // entries.
  const DWORD entries = dacl != nullptr ? dacl->AceCount : 0;
  LocalFree(descriptor);
  return entries;
}

TEST(Win32MakePrivateDirectory, MadeWithTheDirectoriesAboveAndRefusedForAFile) {
  TempDir dir;
  // None of the three levels exists yet, so a single call has to make them all.
  const std::string cache = dir.path + "\\home\\cache\\mervale";
  EXPECT_TRUE(sys.make_private_directory(cache));
  EXPECT_TRUE(std::filesystem::is_directory(utf8_path(cache)));
  // The user and the system alone, for the directories above too.
  for (const std::string& made : {cache, dir.path + "\\home"}) {
    EXPECT_EQ(access_entries_of(made), 2u) << made;
  }
  // An existing directory of the user's own serves as it is.
  EXPECT_TRUE(sys.make_private_directory(cache + "\\"));
  write_file(dir.file("plain"), "");
  // A plain file is refused both as the directory itself and as one of the directories above it.
  EXPECT_FALSE(sys.make_private_directory(dir.path + "\\plain"));
  EXPECT_FALSE(sys.make_private_directory(dir.path + "\\plain\\below"));
}

TEST(Win32TemporaryFile, BesideItsTargetPrivateUntilItTakesItsPlace) {
  TempDir dir;
  const std::string target = dir.path + "\\formdata.htm";
  write_file(target, "the old document");
  std::string name;
  platform::File file;
  ASSERT_TRUE(sys.create_temporary_beside(target, name, file));
  // The backslash, the tilde, the 12 letters of formdata.htm and the dot make 15 characters. Six
  // varying ones follow, hence the 21 below.
  EXPECT_EQ(name.substr(0, dir.path.size() + 15), dir.path + "\\~formdata.htm.")
      << name;
  EXPECT_EQ(name.size(), dir.path.size() + 21) << name;
  EXPECT_EQ(access_entries_of(name), 2u);
  const DWORD hidden = GetFileAttributesW(utf8_path(name).wstring().c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a failed query would pass
  // for a hidden file.
  EXPECT_TRUE(hidden != INVALID_FILE_ATTRIBUTES &&
              (hidden & FILE_ATTRIBUTE_HIDDEN));
  // Takes the open file, so it comes before close; the file is then closed before it is renamed
  // over the target.
  EXPECT_TRUE(sys.set_permissions(file, target));
  ASSERT_TRUE(sys.write_all(file, "new", 3));
  ASSERT_TRUE(sys.close(file));
  ASSERT_TRUE(sys.replace_file(name, target));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_FALSE(file_exists(name));
  const DWORD shown = GetFileAttributesW(utf8_path(target).wstring().c_str());
  // The hidden mark belongs to the temporary stage and must not stay on the finished document.
  EXPECT_FALSE(shown & FILE_ATTRIBUTE_HIDDEN);

  // One that never took its place is gone after remove_temporaries; one
  // that did is not touched.
  ASSERT_TRUE(sys.create_temporary_beside(target, name, file));
  ASSERT_TRUE(sys.close(file));
  // Removes the temporary still outstanding. The earlier one became the target through
  // replace_file, so it must no longer be on the list.
  platform::remove_temporaries();
  EXPECT_FALSE(file_exists(name));
  EXPECT_EQ(read_file(target), "new");
  ASSERT_TRUE(sys.create_temporary_beside(target, name, file));
  ASSERT_TRUE(sys.close(file));
  EXPECT_TRUE(sys.remove_file(name));
  EXPECT_FALSE(file_exists(name));
  EXPECT_FALSE(
      sys.create_temporary_beside(dir.path + "\\missing\\x", name, file));
  EXPECT_FALSE(file.is_open());
}

TEST(Win32PathKind, TellsWhatStandsThere) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  write_file(dir.file("kept"), "");
  ASSERT_TRUE(
      SetFileAttributesW(utf8_path(dir.path + "\\kept").wstring().c_str(),
                         FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(sys.path_kind(dir.path + "\\missing"),
            platform::PathKind::kNothing);
  // A missing parent directory gives Windows a different error code from a missing file, yet both
  // count as nothing there.
  EXPECT_EQ(sys.path_kind(dir.path + "\\missing\\x"),
            platform::PathKind::kNothing);
  EXPECT_EQ(sys.path_kind(dir.path + "\\plain"),
            platform::PathKind::kRegularFile);
  EXPECT_EQ(sys.path_kind(dir.path + "\\kept"),
            platform::PathKind::kReadOnlyFile);
  EXPECT_EQ(sys.path_kind(dir.path), platform::PathKind::kOther);
  EXPECT_EQ(sys.path_kind("NUL"), platform::PathKind::kOther);
  // Windows refuses to delete a read-only file, so the mark is cleared before TempDir removes the
  // directory.
  SetFileAttributesW(utf8_path(dir.path + "\\kept").wstring().c_str(),
                     FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32LastFailureWasRefusal, OnlyForAccessRefused) {
  TempDir dir;
  platform::File file;
  // A directory can't be opened for writing: the system refuses access.
  ASSERT_EQ(
      sys.create_for_writing(dir.path, platform::CreateMode::kTruncate, file),
      platform::CreateResult::kFailed);
  EXPECT_TRUE(sys.last_failure_was_refusal());
  ASSERT_EQ(sys.create_for_writing(dir.path + "\\missing\\x",
                                   platform::CreateMode::kTruncate, file),
            platform::CreateResult::kFailed);
  // The answer follows the latest failure: a missing directory is no refusal, and the refusal
  // before it must not linger.
  EXPECT_FALSE(sys.last_failure_was_refusal());
}

}  // namespace
