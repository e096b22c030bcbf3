// A stand-in viewer for the Windows tests: `mervale_record_args OUT WORD`
// writes WORD, as the program's argument parser gave it and in UTF-8, to
// the file OUT, so that a test can see what a started program received.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count != 3) return 2;
  const int size = WideCharToMultiByte(CP_UTF8, 0, args[2], -1, nullptr, 0,
                                       nullptr, nullptr);
  std::string word(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, args[2], -1, &word[0], size, nullptr,
                      nullptr);
  word.resize(word.size() - 1);  // the terminating NUL
  HANDLE out = CreateFileW(args[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool ok = WriteFile(out, word.data(), static_cast<DWORD>(word.size()),
                            &written, nullptr) &&
                  written == word.size();
  return CloseHandle(out) && ok ? 0 : 4;
}
