// The parts of the platform layer that every system shares: the file
// handle's ownership and the unique-name search, which asks the system only
// whether a name is taken.
#include "platform/platform.h"

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

bool is_dir_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

File::File(File&& other) noexcept : owner_(other.owner_), id_(other.id_) {
  other.mark_closed();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->close(*this);
    owner_ = other.owner_;
    id_ = other.id_;
    other.mark_closed();
  }
  return *this;
}

File::~File() {
  if (owner_ != nullptr) owner_->close(*this);
}

bool append_rest_of_file(Platform& system, const File& file,
                         std::string& text) {
  // Reading through a small buffer that stays in the cache and appending
  // costs less than zero-filling the whole block first and reading into it.
  std::string chunk(64 * 1024, '\0');
  while (true) {
    const long n = system.read_some(file, &chunk[0], chunk.size());
    if (n < 0) {
      text.clear();
      return false;
    }
    if (n == 0) return true;
    text.append(chunk, 0, static_cast<std::size_t>(n));
  }
}

ContentsState settle_contents(Platform& system, Contents& contents,
                              bool keep_copy) {
  ContentsState state = system.contents_state(contents);
  if (state.failed) return state;
  if (contents.mapping == nullptr ||
      (!keep_copy && state.size == contents.bytes.size())) {
    return state;
  }
  // The copy is taken while the mapping stands; a cut or a failure during
  // it shows in the second look.
  std::string copy(contents.bytes.substr(0, state.size));
  const ContentsState after = system.contents_state(contents);
  if (after.failed) return after;
  copy.resize(std::min(copy.size(), after.size));
  contents.storage = std::move(copy);
  contents.bytes = contents.storage;
  contents.mapping.reset();
  state.size = contents.bytes.size();
  return state;
}

std::string unique_name(Platform& system, const std::string& pattern) {
  constexpr std::string_view kXs = "XXXXXX";
  if (pattern.size() < kXs.size() ||
      pattern.compare(pattern.size() - kXs.size(), kXs.size(), kXs) != 0) {
    return std::string();
  }
  std::string name = pattern;
  const std::size_t base = pattern.size() - kXs.size();
  name[base + 2] = '.';
  // Positions of the five letters, the last changing fastest.
  const std::size_t letters[5] = {base, base + 1, base + 3, base + 4, base + 5};
  int digits[5] = {0, 0, 0, 0, 0};
  while (true) {
    for (int i = 0; i < 5; ++i) {
      name[letters[i]] = static_cast<char>('A' + digits[i]);
    }
    if (!system.path_exists(name)) return name;
    int i = 4;
    while (i >= 0 && ++digits[i] == 26) {
      digits[i] = 0;
      --i;
    }
    if (i < 0) return std::string();
  }
}

}  // namespace platform
