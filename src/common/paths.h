// How Mervale names its files: the directory that the program was started
// from, and a reader file, template or document within a directory.
#ifndef MERVALE_COMMON_PATHS_H_
#define MERVALE_COMMON_PATHS_H_

#include <string>
#include <string_view>

// The directory part of the program's own path, up to and including its last
// separator; empty when the path holds none, which only an unknown (empty)
// program path does.
std::string program_directory_of(std::string_view program_path);

// `directory` (empty, or ending with a separator), then `base`, then `ext`:
// the name of a reader file, template or default document in one of the
// directories they are looked for in. There is no length limit here; a name
// too long for the file system fails to open like a missing file.
std::string compose_path(std::string_view directory, std::string_view base,
                         std::string_view ext);

#endif  // MERVALE_COMMON_PATHS_H_
