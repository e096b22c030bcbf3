#include "common/paths.h"

#include "platform/platform.h"

std::string program_directory_of(std::string_view program_path) {
  std::size_t last = program_path.rfind(platform::kDirSeparator);
  if (last == std::string_view::npos) return std::string();
  return std::string(program_path.substr(0, last + 1));
}

std::string compose_path(std::string_view program_directory,
                         std::string_view base, std::string_view ext) {
  std::string path;
  path.reserve(program_directory.size() + base.size() + ext.size());
  path.append(program_directory).append(base).append(ext);
  return path;
}
