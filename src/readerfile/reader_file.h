// Reader files: the small text files that say, for one form or for all,
// which viewer shows the document ("READER"), which options are forced
// ("FORCEPAR"), which names the form's template uses ("FIELDS") and which
// fields the listing leaves out ("HIDE"). This layer reads one file; where
// the files are looked for, the run decides.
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
#include <vector>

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

// One key that a walk of a reader file looks for, and what it found.
struct KeyLookup {
  std::string_view key;
  LookupResult result = LookupResult::KEY_ABSENT;
  std::string value;  // the key's value, on KEY_FOUND only
};

// Looks up every key of `keys` in one walk of the reader file at `path`, so
// that all values come from the same reading of the file. Each key gets
// the result and value that a lookup of it alone would give: its first key
// line, cut at a NUL should one stand in it, or KEY_LINE_TOO_LONG when a
// line before that one does not fit the window. The walk stops once every
// key is settled. Anything but a regular file (a FIFO, a device, a
// directory) counts as a file that can't be opened: every key is then
// KEY_ABSENT. So does a file whose reading fails, which is said on
// standard error. Returns whether the file could be opened and read, which
// KEY_ABSENT alone does not tell. The file is closed before the call
// returns.
bool lookup_keys(platform::Platform& system, const std::string& path,
                 std::vector<KeyLookup>& keys);

// lookup_keys for the one key `key`. On KEY_FOUND `value` holds its value;
// otherwise `value` is left alone.
LookupResult lookup_key(platform::Platform& system, const std::string& path,
                        std::string_view key, std::string& value);

#endif  // MERVALE_READERFILE_READER_FILE_H_
