// Reader files: the small text files in the program directory that name a
// form's viewer ("READER") and the options forced for it ("FORCEPAR").
//
// Format: a line that begins with a key followed at once by ':' sets that
// key; its value is the rest of the line with leading and trailing spaces
// removed (tabs stay). The key must stand at the very start of the line, in
// exactly that case. The first such line counts; all other lines are
// ignored. Carriage returns are dropped, so CR LF files read like LF files,
// and a Ctrl-Z byte (0x1A) ends the text.
#ifndef MERVALE_READERFILE_READER_FILE_H_
#define MERVALE_READERFILE_READER_FILE_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

enum class LookupResult {
  KEY_LINE_TOO_LONG = -1,  // a line before the key did not fit the window
  KEY_ABSENT = 0,          // no line sets the key, or the file can't be read
  KEY_FOUND = 1,
};

// The file is searched once, sequentially, through a window of this many
// bytes (one of them the terminating NUL), so memory stays bounded whatever
// the file's size. Lines before the key must fit in it: the first line may
// hold 4,094 characters plus its line break, a later one 4,093. The key's
// own line may be of any length.
constexpr std::size_t kSearchWindowSize = 4096;

// Looks up `key` in the reader file at `path`. On KEY_FOUND `value` holds the
// key's value (cut at a NUL byte, should one stand in it); otherwise `value`
// is left alone. Anything but a regular file (a FIFO, a device, a
// directory) counts as a file that can't be opened. The file is closed
// before the call returns, whatever the result. When `opened` is given it
// tells whether the file could be opened, which KEY_ABSENT alone does not.
LookupResult lookup_key(platform::Platform& system, const std::string& path,
                        std::string_view key, std::string& value,
                        bool* opened = nullptr);

#endif  // MERVALE_READERFILE_READER_FILE_H_
