// The Windows layer: the Win32 wide-character API. Paths and texts are UTF-8
// inside the program and UTF-16 at the system boundary, so that names
// outside the ANSI code page work.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// The most that one ReadFile or WriteFile call is asked to move.
constexpr std::size_t kMaxTransfer = 1 << 30;

std::wstring widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
  }
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &bytes[0], length,
                        nullptr, nullptr);
  }
  return bytes;
}

// A File keeps its handle in a long: Windows handles are 32-bit values
// even in 64-bit processes, which is what HandleToLong relies on.
HANDLE handle_of(const File& file) {
  return LongToHandle(file.id());
}

// The value of an environment variable; empty when it is not set.
std::wstring environment_value(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    const DWORD length = GetEnvironmentVariableW(
        name, &value[0], static_cast<DWORD>(value.size()));
    if (length == 0) return std::wstring();
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

// The command interpreter: the one COMSPEC names, else cmd.exe from the
// system directory (never one that happens to lie in the current
// directory).
std::wstring command_interpreter() {
  std::wstring comspec = environment_value(L"COMSPEC");
  if (!comspec.empty()) return comspec;
  std::wstring system(MAX_PATH, L'\0');
  const UINT length =
      GetSystemDirectoryW(&system[0], static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return L"cmd.exe";
  system.resize(length);
  return system + L"\\cmd.exe";
}

// The path of an open file or directory as the system resolves it, links
// followed, without the \\?\ prefix that the system puts before it; empty
// when it can't tell.
std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetFinalPathNameByHandleW(
        handle, &path[0], static_cast<DWORD>(path.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length);
  }
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.compare(0, 4, L"\\\\?\\") == 0) {
    path = path.substr(4);
  }
  return path;
}

// A security descriptor that gives the running user, and the system
// itself, access and no one else, with nothing inherited from the
// directory above: what mode 0700 or 0600 is elsewhere.
class PrivateSecurity {
 public:
  PrivateSecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    wchar_t* sid = nullptr;
    if (size > 0 &&
        GetTokenInformation(token, TokenUser, user_.data(), size, &size) &&
        ConvertSidToStringSidW(user_sid(), &sid)) {
      const std::wstring sddl =
          L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)";
      LocalFree(sid);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr);
    }
    size = 0;
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    owner_.resize(size);
    if (size == 0 ||
        !GetTokenInformation(token, TokenOwner, owner_.data(), size, &size)) {
      owner_.clear();
    }
    CloseHandle(token);
  }
  ~PrivateSecurity() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  bool ok() const { return descriptor_ != nullptr; }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = descriptor_;
    attributes_.bInheritHandle = FALSE;
    return &attributes_;
  }
  // True when `sid` is the running user, or the owner that the system
  // gives what this user creates (for an administrator, that group).
  bool is_own(PSID sid) const {
    if (EqualSid(sid, user_sid())) return true;
    return !owner_.empty() &&
           EqualSid(sid,
                    reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner);
  }

 private:
  PSID user_sid() const {
    return reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  }
  std::vector<unsigned char> user_;
  std::vector<unsigned char> owner_;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

class Win32Platform : public Platform {
 public:
  std::string program_path(std::string_view argv0) override;
  File open_for_reading(const std::string& path, ReadKind kind) override;
  long read_some(const File& file, char* buffer, std::size_t size) override;
  bool read_to_end(const File& file, Contents& contents) override;
  ContentsState contents_state(const Contents& contents) override;
  CreateResult create_for_writing(const std::string& path, CreateMode mode,
                                  File& file) override;
  bool create_temporary_beside(const std::string& target, std::string& name,
                               File& file) override;
  bool set_permissions(const File& file, const std::string& model) override;
  bool replace_file(const std::string& from, const std::string& to) override;
  bool remove_file(const std::string& path) override;
  PathKind path_kind(const std::string& path) override;
  bool write_all(const File& file, const char* data, std::size_t size) override;
  bool reserve_space(const File& file, std::uint64_t size) override;
  bool release_reserved_space(const File& file) override;
  bool close(File& file) override;
  bool path_exists(const std::string& path) override;
  bool run_command_line(const std::string& command_line, int& status) override;
  bool run_program(const std::vector<std::string>& words, int& status) override;
  bool is_directory(const std::string& path) override;
  File standard_input() override;
  File standard_output() override;
  void write_stderr(std::string_view text) override;
  bool write_stdout(std::string_view text) override;
  std::string last_error() override;
  bool last_failure_was_refusal() override;
  std::optional<std::string> environment_variable(
      const std::string& name) override;
  std::string executable_path() override;
  std::string real_path(const std::string& path) override;
  bool make_private_directory(const std::string& path) override;
  bool convert_to_utf8(std::string_view encoding, std::string_view bytes,
                       std::string& utf8) override;
  bool open_locked(const std::string& path, File& file, bool& created) override;
  bool file_size(const File& file, std::uint64_t& size) override;
  bool seek(const File& file, std::uint64_t offset) override;
  bool truncate(const File& file, std::uint64_t size) override;
  std::optional<std::string> known_folder(KnownFolder folder) override;

  void note_unfinished(const std::string& path) override;
  void note_finished(const std::string& path) override;
  bool foreign_in_shared_directory(const std::string& path) override;

  // Removes every unfinished file that is still there; allocates nothing.
  void remove_temporaries();

 private:
  bool write_text(DWORD stream, std::string_view text);
  File standard_stream(DWORD stream);
  // The GetLastError code of the last call that failed.
  DWORD error_ = 0;
  // Temporary files made here and not yet replaced or removed, as the
  // system names them, so that removing them needs no conversion.
  std::vector<std::wstring> temporaries_;
  void forget_temporary(const std::wstring& name) {
    temporaries_.erase(
        std::remove(temporaries_.begin(), temporaries_.end(), name),
        temporaries_.end());
  }
  bool fail(DWORD error) {
    error_ = error;
    return false;
  }
};

// The system knows where the program was loaded from, whatever the first
// word says (a bare name found through PATH, a name without ".exe").
std::string Win32Platform::program_path(std::string_view) {
  // The system's record of the running file: Windows keeps one for every
  // process, whatever first word it was started with.
  std::wstring path(MAX_PATH, L'\0');
  // Paths may be up to 32767 characters long.
  while (path.size() <= 32768) {
    const DWORD length =
        GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
  fail(GetLastError());
  return std::string();
}

File Win32Platform::open_for_reading(const std::string& path, ReadKind kind) {
  // Others may go on reading, writing or even deleting the file meanwhile,
  // as on POSIX: a mail program may still hold the data file open.
  HANDLE handle =
      CreateFileW(widen(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
    fail(GetLastError());
    return File();
  }
  File file(this, HandleToLong(handle));
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
      fail(GetLastError());
      return File();
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      fail(ERROR_DIRECTORY);
      return File();
    }
  } else if (type == FILE_TYPE_CHAR) {
    // A device: the console, a serial port, NUL. Their names are reserved
    // in every directory and with any extension, so a form named "con"
    // would otherwise read its reader file from the keyboard.
    fail(ERROR_FILE_NOT_FOUND);
    return File();
  } else if (kind == ReadKind::kRegularFile) {
    // A pipe.
    fail(ERROR_INVALID_NAME);
    return File();
  }
  return file;
}

long Win32Platform::read_some(const File& file, char* buffer,
                              std::size_t size) {
  DWORD read = 0;
  if (!ReadFile(handle_of(file), buffer,
                static_cast<DWORD>(std::min(size, kMaxTransfer)), &read,
                nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has closed its end: the end of the data.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    fail(error);
    return -1;
  }
  return static_cast<long>(read);
}

bool Win32Platform::read_to_end(const File& file, Contents& contents) {
  std::string& text = contents.storage;
  text.clear();
  contents.mapping.reset();
  contents.bytes = std::string_view();
  // A disk file's size sets the first allocation, and the most that is
  // kept: the file may shrink while it is read, and pipes have no size.
  const HANDLE handle = handle_of(file);
  LARGE_INTEGER size;
  LARGE_INTEGER position;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  const bool sized = GetFileType(handle) == FILE_TYPE_DISK &&
                     GetFileSizeEx(handle, &size) &&
                     SetFilePointerEx(handle, zero, &position, FILE_CURRENT) &&
                     position.QuadPart <= size.QuadPart;
  if (sized) {
    text.reserve(static_cast<std::size_t>(size.QuadPart - position.QuadPart) +
                 1);
  }
  if (!append_rest_of_file(*this, file, text)) return false;
  // A disk file's bytes are those of the size it had when looked at; what
  // was appended while it was read is not part of them.
  if (sized) {
    const std::size_t whole =
        static_cast<std::size_t>(size.QuadPart - position.QuadPart);
    if (text.size() > whole) text.resize(whole);
  }
  contents.bytes = text;
  return true;
}

ContentsState Win32Platform::contents_state(const Contents& contents) {
  // Every file is read into memory here, and stays as it was read.
  ContentsState state;
  state.size = contents.bytes.size();
  return state;
}

CreateResult Win32Platform::create_for_writing(const std::string& path,
                                               CreateMode mode, File& file) {
  const std::wstring wide = widen(path);
  const DWORD disposition =
      mode == CreateMode::kExclusive ? CREATE_NEW : CREATE_ALWAYS;
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    fail(error);
    if (mode != CreateMode::kExclusive) return CreateResult::kFailed;
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return CreateResult::kExists;
    }
    // A directory of that name is refused as access denied; the name is
    // taken all the same.
    if (error == ERROR_ACCESS_DENIED &&
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return CreateResult::kExists;
    }
    return CreateResult::kFailed;
  }
  file = File(this, HandleToLong(handle));
  return CreateResult::kCreated;
}

bool Win32Platform::create_temporary_beside(const std::string& target,
                                            std::string& name, File& file) {
  file = File();
  std::size_t base_start = target.size();
  while (base_start > 0 && !is_dir_separator(target[base_start - 1]) &&
         target[base_start - 1] != ':') {
    --base_start;
  }
  if (base_start == target.size()) {
    name.clear();
    return fail(ERROR_INVALID_NAME);
  }
  PrivateSecurity security;
  if (!security.ok()) {
    name.clear();
    return fail(GetLastError());
  }
  // The name says what the file is to become, cut short so that it still
  // fits where the target's name fits, and ends in six letters picked here;
  // the file is hidden in ordinary listings until it takes its place.
  constexpr std::size_t kBaseKept = 32;
  const std::string stem = target.substr(0, base_start) + "~" +
                           target.substr(base_start, kBaseKept) + ".";
  unsigned long long seed =
      GetTickCount64() ^
      (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int tries = 0; tries < 100; ++tries) {
    std::string candidate = stem;
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      candidate += static_cast<char>('a' + (seed >> 33) % 26);
    }
    std::wstring wide = widen(candidate);
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_WRITE | WRITE_DAC | DELETE,
                    FILE_SHARE_READ, security.attributes(), CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temporaries_.push_back(std::move(wide));
      name = std::move(candidate);
      file = File(this, HandleToLong(handle));
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      name.clear();
      return fail(error);
    }
  }
  name.clear();
  return fail(ERROR_FILE_EXISTS);
}

bool Win32Platform::set_permissions(const File& file,
                                    const std::string& model) {
  const HANDLE handle = handle_of(file);
  DWORD error;
  if (model.empty()) {
    // What a new file here gets: the entries it inherits from its
    // directory, and none of its own.
    ACL empty;
    if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) {
      return fail(GetLastError());
    }
    error = SetSecurityInfo(
        handle, SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, &empty, nullptr);
  } else {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = widen(model);
    error = GetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) return fail(error);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION inheritance =
        (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                      : UNPROTECTED_DACL_SECURITY_INFORMATION;
    // The old file's owner is not taken over: that needs a privilege that
    // a user running a viewer does not hold.
    error = SetSecurityInfo(handle, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | inheritance, nullptr,
                            nullptr, dacl, nullptr);
    LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) return fail(error);
  return true;
}

bool Win32Platform::replace_file(const std::string& from,
                                 const std::string& to) {
  const std::wstring wide_from = widen(from);
  const std::wstring wide_to = widen(to);
  // A rename within one directory: the old file, or a link of that name,
  // goes in the same step. It fails while another program holds the old
  // file open without letting it be deleted.
  if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  // Shown like any other file from now on.
  const DWORD attributes = GetFileAttributesW(wide_to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributesW(
        wide_to.c_str(),
        attributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY));
  }
  forget_temporary(wide_from);
  return true;
}

bool Win32Platform::remove_file(const std::string& path) {
  const std::wstring wide = widen(path);
  if (!DeleteFileW(wide.c_str())) return fail(GetLastError());
  forget_temporary(wide);
  return true;
}

PathKind Win32Platform::path_kind(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    fail(error);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? PathKind::kNothing
               : PathKind::kOther;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                    FILE_ATTRIBUTE_DEVICE)) {
    return PathKind::kOther;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) return PathKind::kReadOnlyFile;
  // Whether this user may write it is the file's access list's to say:
  // opening it for writing, without changing it, asks.
  HANDLE handle = CreateFileW(
      wide.c_str(), GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    fail(error);
    if (error == ERROR_ACCESS_DENIED) return PathKind::kReadOnlyFile;
    // In use by a program that shares it with no one: a regular file all
    // the same, which the replacement then fails to take over.
    if (error == ERROR_SHARING_VIOLATION) return PathKind::kRegularFile;
    return PathKind::kOther;
  }
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_DISK ? PathKind::kRegularFile : PathKind::kOther;
}

void Win32Platform::note_unfinished(const std::string& path) {
  temporaries_.push_back(widen(path));
}

void Win32Platform::note_finished(const std::string& path) {
  forget_temporary(widen(path));
}

bool Win32Platform::foreign_in_shared_directory(const std::string&) {
  // No directory here is shared the POSIX way, with a sticky bit.
  return false;
}

void Win32Platform::remove_temporaries() {
  for (const std::wstring& name : temporaries_)
    DeleteFileW(name.c_str());
  temporaries_.clear();
}

bool Win32Platform::write_all(const File& file, const char* data,
                              std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle_of(file), data,
                   static_cast<DWORD>(std::min(size, kMaxTransfer)), &written,
                   nullptr)) {
      return fail(GetLastError());
    }
    if (written == 0) return fail(ERROR_WRITE_FAULT);
    data += written;
    size -= written;
  }
  return true;
}

// Not measured on NTFS: nothing is set aside.
bool Win32Platform::reserve_space(const File&, std::uint64_t) {
  return false;
}

bool Win32Platform::release_reserved_space(const File&) {
  return true;
}

bool Win32Platform::close(File& file) {
  if (!file.is_open()) return true;
  const HANDLE handle = handle_of(file);
  file.mark_closed();
  if (!CloseHandle(handle)) return fail(GetLastError());
  return true;
}

bool Win32Platform::last_failure_was_refusal() {
  return error_ == ERROR_ACCESS_DENIED || error_ == ERROR_WRITE_PROTECT;
}

std::optional<std::string> Win32Platform::environment_variable(
    const std::string& name) {
  const std::wstring wide = widen(name);
  std::wstring value(256, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(
        wide.c_str(), &value[0], static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return narrow(value);
    }
    value.resize(length);
  }
}

std::string Win32Platform::executable_path() {
  const std::string loaded = program_path("");
  if (loaded.empty()) return loaded;
  const std::string resolved = real_path(loaded);
  return resolved.empty() ? loaded : resolved;
}

std::string Win32Platform::real_path(const std::string& path) {
  // Backup semantics let a directory be opened too; only its name is asked.
  HANDLE handle =
      CreateFileW(widen(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail(GetLastError());
    return std::string();
  }
  std::wstring resolved = final_path(handle);
  if (resolved.empty()) fail(GetLastError());
  CloseHandle(handle);
  // No trailing separator, but a drive's root keeps its own ("C:\\").
  while (resolved.size() > 3 &&
         (resolved.back() == L'\\' || resolved.back() == L'/')) {
    resolved.pop_back();
  }
  return narrow(resolved);
}

bool Win32Platform::make_private_directory(const std::string& path) {
  PrivateSecurity security;
  if (!security.ok()) return fail(GetLastError());
  std::string dir = path;
  while (dir.size() > 1 && is_dir_separator(dir.back()))
    dir.pop_back();
  const std::wstring wide = widen(dir);
  if (!CreateDirectoryW(wide.c_str(), security.attributes())) {
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
      // A directory above is missing too: make it the same way, then retry.
      std::size_t end = dir.size();
      while (end > 0 && !is_dir_separator(dir[end - 1]))
        --end;
      if (end <= 1) return fail(error);
      if (!make_private_directory(dir.substr(0, end - 1))) return false;
      if (!CreateDirectoryW(wide.c_str(), security.attributes()) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        return fail(GetLastError());
      }
    } else if (error != ERROR_ALREADY_EXISTS) {
      return fail(error);
    }
  }
  // The directory itself, not what a link or junction in its place leads
  // to: it must be a directory, and this user's own.
  HANDLE handle = CreateFileW(
      wide.c_str(), READ_CONTROL,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandle(handle, &info)) {
    error = GetLastError();
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = ERROR_DIRECTORY;
  } else {
    error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, nullptr, nullptr, &descriptor);
    if (error == ERROR_SUCCESS && !security.is_own(owner)) {
      error = ERROR_ACCESS_DENIED;
    }
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  CloseHandle(handle);
  if (error != ERROR_SUCCESS) return fail(error);
  return true;
}

std::optional<std::string> Win32Platform::known_folder(KnownFolder folder) {
  const KNOWNFOLDERID* id = &FOLDERID_ProgramData;
  switch (folder) {
    case KnownFolder::kRoamingAppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::kLocalAppData:
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::kProgramData:
      id = &FOLDERID_ProgramData;
      break;
  }
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(*id, 0, nullptr, &path);
  std::optional<std::string> found;
  if (SUCCEEDED(result) && path != nullptr && path[0] != L'\0') {
    found = narrow(path);
  } else {
    fail(static_cast<DWORD>(HRESULT_CODE(result)));
  }
  // Freed whether or not the call succeeded, as the system asks.
  CoTaskMemFree(path);
  return found;
}

bool Win32Platform::path_exists(const std::string& path) {
  // The attributes of a link itself, so a dangling link takes its name.
  // Where the system can't tell, the name counts as free: creating the file
  // then fails and says so.
  return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32Platform::run_command_line(const std::string& command_line,
                                     int& status) {
  const std::wstring interpreter = command_interpreter();
  // /d: no AutoRun commands from the registry; /s /c: the text between the
  // first and the last quote is the command line, taken as it is.
  std::wstring line =
      L"\"" + interpreter + L"\" /d /s /c \"" + widen(command_line) + L"\"";
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  // Handles are inherited for the standard streams; every file this layer
  // opens is not inheritable, so none of them reaches the viewer.
  if (!CreateProcessW(interpreter.c_str(), &line[0], nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return fail(GetLastError());
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 0;
  CloseHandle(process.hProcess);
  // cmd's own exit code: the last command's, 9009 when it found none.
  status = static_cast<int>(code);
  return true;
}

bool Win32Platform::run_program(const std::vector<std::string>&, int&) {
  // Every command goes through cmd: its rules for finding a program
  // (PATHEXT, the current directory first, built-in commands) are the
  // ones a user's READER line is written for.
  return fail(ERROR_NOT_SUPPORTED);
}

bool Win32Platform::is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fail(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Standard output and standard error are text streams: each line break
// goes out as CR LF, as Windows programs write them; the bytes themselves,
// UTF-8, are written as they are, to the console or wherever the stream was
// redirected.
bool Win32Platform::write_text(DWORD stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return fail(ERROR_INVALID_HANDLE);
  }
  std::string lines;
  lines.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  File out(this, HandleToLong(handle));
  const bool written = write_all(out, lines.data(), lines.size());
  out.mark_closed();  // the standard streams stay open
  return written;
}

// A handle of its own for a standard stream: closing it leaves the stream
// open, and the two share the file position. The bytes go through as they
// are, with no line-break conversion: a document is written as it is.
File Win32Platform::standard_stream(DWORD stream) {
  const HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    fail(ERROR_INVALID_HANDLE);
    return File();
  }
  HANDLE copy;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy,
                       0, FALSE, DUPLICATE_SAME_ACCESS)) {
    fail(GetLastError());
    return File();
  }
  return File(this, HandleToLong(copy));
}

File Win32Platform::standard_input() {
  return standard_stream(STD_INPUT_HANDLE);
}

File Win32Platform::standard_output() {
  return standard_stream(STD_OUTPUT_HANDLE);
}

void Win32Platform::write_stderr(std::string_view text) {
  // A failed write is dropped and leaves last_error alone.
  const DWORD saved = error_;
  write_text(STD_ERROR_HANDLE, text);
  error_ = saved;
}

bool Win32Platform::write_stdout(std::string_view text) {
  return write_text(STD_OUTPUT_HANDLE, text);
}

std::string Win32Platform::last_error() {
  if (error_ == 0) return std::string();
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) {
    return "Windows error " + std::to_string(error_);
  }
  std::string text = narrow(std::wstring_view(message, length));
  LocalFree(message);
  // The system's sentence ends in a point and a line break; the messages
  // that quote it bring their own.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' ||
                           text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// The Windows code page of each encoding that Windows converts from.
UINT code_page_of(std::string_view encoding) {
  static constexpr std::pair<std::string_view, UINT> kCodePages[] = {
      {"IBM866", 866},           {"ISO-8859-2", 28592},
      {"ISO-8859-3", 28593},     {"ISO-8859-4", 28594},
      {"ISO-8859-5", 28595},     {"ISO-8859-6", 28596},
      {"ISO-8859-7", 28597},     {"ISO-8859-8", 28598},
      {"ISO-8859-8-I", 38598},   {"ISO-8859-13", 28603},
      {"ISO-8859-15", 28605},    {"KOI8-R", 20866},
      {"KOI8-U", 21866},         {"macintosh", 10000},
      {"windows-874", 874},      {"windows-1250", 1250},
      {"windows-1251", 1251},    {"windows-1252", 1252},
      {"windows-1253", 1253},    {"windows-1254", 1254},
      {"windows-1255", 1255},    {"windows-1256", 1256},
      {"windows-1257", 1257},    {"windows-1258", 1258},
      {"x-mac-cyrillic", 10007}, {"GBK", 936},
      {"gb18030", 54936},        {"Big5", 950},
      {"EUC-JP", 20932},         {"ISO-2022-JP", 50220},
      {"Shift_JIS", 932},        {"EUC-KR", 949},
  };
  for (const auto& known : kCodePages) {
    if (known.first == encoding) return known.second;
  }
  return 0;
}

bool Win32Platform::convert_to_utf8(std::string_view encoding,
                                    std::string_view bytes, std::string& utf8) {
  utf8.clear();
  const UINT code_page = code_page_of(encoding);
  if (code_page == 0) return fail(ERROR_INVALID_PARAMETER);
  if (bytes.empty()) return true;
  if (bytes.size() > kMaxTransfer) return fail(ERROR_INVALID_PARAMETER);
  // The ISO-2022 code pages take no flags, so there an invalid byte is
  // not refused.
  const DWORD flags = code_page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
  const int size = static_cast<int>(bytes.size());
  const int length =
      MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return fail(GetLastError());
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(code_page, flags, bytes.data(), size, &wide[0],
                          length) != length) {
    return fail(GetLastError());
  }
  utf8 = narrow(wide);
  return true;
}

// True when both handles are of one file.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) &&
         GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool Win32Platform::open_locked(const std::string& path, File& file,
                                bool& created) {
  file = File();
  created = false;
  const std::wstring wide = widen(path);
  constexpr DWORD kShareAll =
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  while (true) {
    // Shared for deletion too, so that the holder of the lock can put a new
    // file in its place.
    HANDLE handle =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      return fail(ERROR_INVALID_PARAMETER);
    }
    OVERLAPPED whole = {};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD,
                    &whole)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      return fail(error);
    }
    // While this run waited, the one before it may have put a new file in
    // the place of this one, or removed it: then that file is the log.
    HANDLE now = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = now == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    const bool same = now != INVALID_HANDLE_VALUE && same_file(handle, now);
    if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
    if (same) {
      file = File(this, HandleToLong(handle));
      created = made;
      return true;
    }
    CloseHandle(handle);
    if (error != 0 && error != ERROR_FILE_NOT_FOUND) return fail(error);
  }
}

bool Win32Platform::file_size(const File& file, std::uint64_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(handle_of(file), &length)) return fail(GetLastError());
  size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool Win32Platform::seek(const File& file, std::uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_of(file), to, nullptr, FILE_BEGIN)) {
    return fail(GetLastError());
  }
  return true;
}

bool Win32Platform::truncate(const File& file, std::uint64_t size) {
  if (!seek(file, size)) return false;
  if (!SetEndOfFile(handle_of(file))) return fail(GetLastError());
  return true;
}

Win32Platform& win32_platform() {
  static Win32Platform win32;
  return win32;
}

}  // namespace

std::vector<std::string> command_line_words(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    words.push_back(narrow(wide[i]));
  LocalFree(wide);
  return words;
}

Platform& system_platform() {
  return win32_platform();
}

void remove_temporaries() {
  win32_platform().remove_temporaries();
}

std::string quote_for_shell(std::string_view word) {
  // Inside double quotes cmd takes spaces, '&', '|', '<', '>', '^', '(' and
  // ')' as they are, and hands the quoted text on unchanged. The program it
  // starts parses its command line the C runtime's way, where backslashes
  // right before a quote escape it: those at the end are doubled, so that
  // the closing quote stays one. A Windows name can't hold '"'. What cmd
  // does inside quotes all the same is expand %NAME% where NAME is a set
  // variable; it offers no escape for that there, so such a name reaches
  // the viewer expanded (a lone '%' or an unset name stays as it is).
  std::string quoted = "\"";
  quoted.append(word);
  std::size_t backslashes = 0;
  while (backslashes < word.size() &&
         word[word.size() - 1 - backslashes] == '\\') {
    ++backslashes;
  }
  quoted.append(backslashes, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace platform
