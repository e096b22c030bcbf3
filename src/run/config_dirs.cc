#include "run/config_dirs.h"

#include "common/paths.h"

#ifndef MERVALE_SYSCONFDIR
#error "MERVALE_SYSCONFDIR names the system-wide configuration directory"
#endif
const char kSystemConfigDir[] = MERVALE_SYSCONFDIR;

namespace {

constexpr char kSep = platform::kDirSeparator;

bool is_absolute(const std::string& path) {
  return !path.empty() && path[0] == kSep;
}

// `dir` with exactly one trailing separator.
std::string as_directory(std::string dir) {
  while (!dir.empty() && platform::is_dir_separator(dir.back())) {
    dir.pop_back();
  }
  return dir + kSep;
}

// $<variable>/mervale when the variable holds an absolute path, else
// $HOME/<fallback>/mervale when HOME does; the XDG base directory rules.
std::optional<std::string> user_dir(platform::Platform& system,
                                    const std::string& variable,
                                    const std::string& fallback) {
  std::optional<std::string> base = system.environment_variable(variable);
  if (!base || !is_absolute(*base)) {
    std::optional<std::string> home = system.environment_variable("HOME");
    if (!home || !is_absolute(*home)) return std::nullopt;
    base = as_directory(*home) + fallback;
  }
  return as_directory(*base) + "mervale";
}

// On a system that has known folders (Windows), the folder "Mervale" in
// `folder`; none elsewhere, or where the system can't tell where it is.
std::optional<std::string> known_mervale_folder(platform::Platform& system,
                                                platform::KnownFolder folder) {
  std::optional<std::string> base = system.known_folder(folder);
  if (!base) return std::nullopt;
  return as_directory(*base) + "Mervale";
}

// The user's own directory of `folder` (Windows) or by the XDG rules.
std::optional<std::string> user_dir(platform::Platform& system,
                                    platform::KnownFolder folder,
                                    const std::string& variable,
                                    const std::string& fallback) {
  if (std::optional<std::string> known = known_mervale_folder(system, folder)) {
    return known;
  }
  return user_dir(system, variable, fallback);
}

}  // namespace

std::vector<std::string> config_search_dirs(
    platform::Platform& system, const std::string& program_directory,
    const std::string& system_dir) {
  // With no program directory known, none stands first: the current
  // directory is never taken in its place.
  std::vector<std::string> dirs;
  if (!program_directory.empty()) dirs.push_back(program_directory);

  // Started through a symbolic link, the program directory is the link's;
  // the files installed with the program are beside its real file.
  const std::string own_file = system.executable_path();
  if (!own_file.empty()) {
    const std::string real_dir = program_directory_of(own_file);
    const std::string here =
        program_directory.empty() ? "" : system.real_path(program_directory);
    if (!real_dir.empty() && (here.empty() || as_directory(here) != real_dir)) {
      dirs.push_back(real_dir);
    }
  }

  if (std::optional<std::string> user =
          user_dir(system, platform::KnownFolder::kRoamingAppData,
                   "XDG_CONFIG_HOME", ".config")) {
    dirs.push_back(as_directory(*user));
  }
  if (std::optional<std::string> all_users =
          known_mervale_folder(system, platform::KnownFolder::kProgramData)) {
    dirs.push_back(as_directory(*all_users));
  } else if (!system_dir.empty()) {
    dirs.push_back(as_directory(system_dir));
  }
  return dirs;
}

platform::File open_config_file(platform::Platform& system,
                                const std::vector<std::string>& dirs,
                                std::string_view base, std::string_view ext,
                                std::string& path) {
  for (const std::string& dir : dirs) {
    path = compose_path(dir, base, ext);
    // Only a regular file that opens counts: a FIFO, a device or a dangling
    // link of that name is passed over like a missing file, and never
    // opened in a way that could wait.
    platform::File file =
        system.open_for_reading(path, platform::ReadKind::kRegularFile);
    if (file.is_open()) return file;
  }
  path.clear();
  return platform::File();
}

std::optional<std::string> user_cache_dir(platform::Platform& system) {
  return user_dir(system, platform::KnownFolder::kLocalAppData,
                  "XDG_CACHE_HOME", ".cache");
}

bool is_portable_layout(const std::string& program_directory,
                        const std::string& reader_file) {
  // With no program directory known, no reader file lies in it.
  return !program_directory.empty() && !reader_file.empty() &&
         program_directory_of(reader_file) == program_directory;
}

std::optional<std::string> default_document_dir(
    platform::Platform& system, const std::string& program_directory,
    const std::string& reader_file) {
  if (is_portable_layout(program_directory, reader_file)) {
    return program_directory;
  }
  std::optional<std::string> dir = user_cache_dir(system);
  if (dir) return as_directory(*dir);
  return std::nullopt;
}

bool name_in_user_cache(platform::Platform& system, const std::string& leaf,
                        std::string& name, std::string& error) {
  std::optional<std::string> dir = user_cache_dir(system);
  if (!dir) {
    name = leaf;
    error = "there is no cache directory for it (HOME is not an absolute path)";
    return false;
  }
  name = compose_path(as_directory(*dir), leaf, "");
  // The document holds what strangers typed about themselves: it goes only
  // into a directory that no one else can list, replace or redirect.
  if (system.make_private_directory(*dir)) return true;
  error = system.last_error();
  return false;
}
