// Where Mervale looks for its reader files and templates, and where the
// default document goes when the program directory won't take it.
//
// Mervale is a program-directory tool first: the places below only serve
// where the program directory has nothing, or refuses the document.
#ifndef MERVALE_RUN_CONFIG_DIRS_H_
#define MERVALE_RUN_CONFIG_DIRS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// The system-wide directory for reader files and templates, fixed when the
// program is built (SYSCONFDIR/mervale), without a trailing separator;
// empty where the system names that place itself (Windows).
extern const char kSystemConfigDir[];

// The directories that reader files and templates are looked for in, each
// ending with a separator, in this order:
//   1. `program_directory`, as derived from the program's path; left out
//      when it is empty (the program's place is not known);
//   2. the directory of the program's own file as the system records it,
//      symbolic links resolved, where that is another directory;
//   3. the user's own: on Windows Mervale in the roaming application data
//      folder (%APPDATA%\Mervale); elsewhere $XDG_CONFIG_HOME/mervale, or
//      $HOME/.config/mervale when XDG_CONFIG_HOME is unset, empty or not
//      absolute; left out when HOME is unset, empty or not absolute too;
//   4. every user's: on Windows Mervale in the application data folder of
//      all users (%PROGRAMDATA%\Mervale); elsewhere `system_dir`, unless
//      that is empty.
// The Windows folders come from the system, never from the environment.
std::vector<std::string> config_search_dirs(
    platform::Platform& system, const std::string& program_directory,
    const std::string& system_dir = kSystemConfigDir);

// Opens `base` followed by `ext` in the first of `dirs` that holds a
// regular file of that name (or a link to one) that can be opened, and
// gives its path in `path`: what is then read is the file that was found.
// A closed File when no directory does.
platform::File open_config_file(platform::Platform& system,
                                const std::vector<std::string>& dirs,
                                std::string_view base, std::string_view ext,
                                std::string& path);

// The user's own directory for the default document, without a trailing
// separator: on Windows Mervale in the local application data folder
// (%LOCALAPPDATA%\Mervale); elsewhere $XDG_CACHE_HOME/mervale, or
// $HOME/.cache/mervale when XDG_CACHE_HOME is unset, empty or not
// absolute; none when HOME is unset, empty or not absolute too.
std::optional<std::string> user_cache_dir(platform::Platform& system);

// True in the portable layout: `reader_file`, the reader file that named
// the viewer, lies in the program directory itself (a folder holding the
// program with its reader files, or a build tree with default.mvr beside
// the binary). Only then does the program directory hold the default
// document; an installed program's reader files lie elsewhere, and its
// documents go to the user's own cache directory, so that nothing is ever
// written beside an installed binary.
bool is_portable_layout(const std::string& program_directory,
                        const std::string& reader_file);

// Where the default document goes, ending with a separator: the program
// directory in the portable layout (see is_portable_layout), else the
// user's cache directory; none when the user has no cache directory. A
// portable program directory that refuses the document sends it to the
// cache directory too.
std::optional<std::string> default_document_dir(
    platform::Platform& system, const std::string& program_directory,
    const std::string& reader_file);

// For a default document that goes to the user's cache directory: names
// `leaf` there in `name`, and makes that directory private (0700) when it
// is missing. The document made there must be for the user alone (0600).
// Fails when there is no such directory, or it is not a directory of the
// user's own, or is a symbolic link; `name` then holds the path that was
// refused (`leaf` alone when there is no cache directory), and `error` why.
bool name_in_user_cache(platform::Platform& system, const std::string& leaf,
                        std::string& name, std::string& error);

#endif  // MERVALE_RUN_CONFIG_DIRS_H_
