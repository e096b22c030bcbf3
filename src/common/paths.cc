#include "common/paths.h"

#include "platform/platform.h"

std::string program_directory_of(std::string_view program_path) {
  std::size_t end = program_path.size();
  while (end > 0 && !platform::is_dir_separator(program_path[end - 1]))
    --end;
  return std::string(program_path.substr(0, end));
}

std::string compose_path(std::string_view directory, std::string_view base,
                         std::string_view ext) {
  std::string path;
  path.reserve(directory.size() + base.size() + ext.size());
  path.append(directory).append(base).append(ext);
  return path;
}
