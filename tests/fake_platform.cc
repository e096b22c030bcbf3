/*
 * Stands in for the operating system in tests, with files, directories, standard streams, programs
 * and errors held in memory and steered through public members that a test sets. An open file is
 * an entry in open_, keyed by the id its platform::File carries; it holds a path and a position,
 * while the bytes stay in files, in or out. Reads and writes therefore go from id to entry to
 * bytes_of, and two handles on one path see each other's changes. Failing calls mostly leave a
 * message in error_ for last_error to return. Closing erases the entry, after which open_.at
 * throws for that id.
 */
#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

std::string FakePlatform::program_path(std::string_view) {
  return program;
}

platform::File FakePlatform::open_for_reading(const std::string& path,
                                              platform::ReadKind kind) {
  // A special path still needs an entry in files to open. Asking for a regular file refuses it at
  // once; otherwise the path goes into waiting_opens, so a test can see that an open was made
  // which might have blocked on a real FIFO.
  if (specials.count(path)) {
    if (kind == platform::ReadKind::kRegularFile) {
      error_ = "Invalid argument";
      return platform::File();
    }
    waiting_opens.push_back(path);
  } else if (directories.count(path)) {
    error_ = "Is a directory";
    return platform::File();
  }
  if (!files.count(path)) {
    error_ = "No such file or directory";
    return platform::File();
  }
  const long id = next_id_++;
  open_[id] = OpenFile{path, 0, false};
  return platform::File(this, id);
}

std::string& FakePlatform::bytes_of(const OpenFile& f) {
  if (f.path == kStandardInput) return in;
  if (f.path == kStandardOutput) return out;
  return files[f.path];
}

long FakePlatform::read_some(const platform::File& file, char* buffer,
                             std::size_t size) {
  OpenFile& f = open_.at(file.id());
  const std::string& contents = bytes_of(f);
  // Standard input keeps one position for all its handles, so a second handle goes on where the
  // first stopped. Other files use the position in their own entry.
  std::size_t& pos = f.path == kStandardInput ? stdin_read_ : f.pos;
  std::size_t end = contents.size();
  // The failure comes only once the good bytes have been handed out. With 8 bytes,
  // read_fails_after at 5 and a buffer of 10, the first call returns 5 and the next returns -1. A
  // file of 3 bytes never gets there: it returns 3, then 0 for the end.
  if (f.path == read_fails_path) {
    if (pos >= read_fails_after) {
      error_ = "Input/output error";
      return -1;
    }
    end = std::min(end, read_fails_after);
  }
  const std::size_t n = std::min(size, end - pos);
  std::memcpy(buffer, contents.data() + pos, n);
  pos += n;
  return static_cast<long>(n);
}

// Returns the rest of a file in one of two forms: standard input and specials own their bytes in
// storage, while a regular file shares a Mapping that later calls can alter. A failed read leaves
// contents empty.
bool FakePlatform::read_to_end(const platform::File& file,
                               platform::Contents& contents) {
  contents = platform::Contents();
  const std::string path = open_.at(file.id()).path;
  std::string bytes;
  if (!platform::append_rest_of_file(*this, file, bytes)) return false;
  if (path == kStandardInput || specials.count(path)) {
    // The bytes move to their final home before the view is taken. A view of the local string
    // would dangle after the return.
    contents.storage = std::move(bytes);
    contents.bytes = contents.storage;
    return true;
  }
  // A regular file is "mapped": its bytes stay where cut_mapped and
  // fail_mapped can reach them.
  auto mapping = std::make_shared<Mapping>();
  mapping->path = path;
  mapping->bytes = std::move(bytes);
  // The size is read from the Mapping because the local string has already been moved from.
  mapping->size = mapping->bytes.size();
  // The list gets a weak pointer, so contents alone keeps the mapping alive, and one that has been
  // dropped is skipped by the loops over mappings_.
  mappings_.push_back(mapping);
  contents.bytes = mapping->bytes;
  contents.mapping = mapping;
  // The hook runs last, when the mapping is registered and contents is filled in, so it can
  // already cut or fail this very mapping.
  if (when_mapped) when_mapped(*this, path);
  return true;
}

platform::ContentsState FakePlatform::contents_state(
    const platform::Contents& contents) {
  platform::ContentsState state;
  state.size = contents.bytes.size();
  for (const std::weak_ptr<Mapping>& weak : mappings_) {
    std::shared_ptr<Mapping> mapping = weak.lock();
    // The null test has to stand beside the comparison: contents without a mapping holds a null
    // pointer, which would match an expired entry and then be dereferenced.
    if (mapping == nullptr || mapping != contents.mapping) continue;
    state.failed = mapping->failed;
    if (state.failed) state.reason = "Input/output error";
    state.size = std::min(state.size, mapping->size);
  }
  return state;
}

// Shortens the file and its live mappings together. The mapped string keeps its length, since
// resizing it would leave views with a wrong extent; the lost part turns to zeros instead. Cutting
// 10 bytes to 4 leaves a view of 10 whose last 6 are zero, and contents_state then reports 4. A
// larger size changes nothing.
void FakePlatform::cut_mapped(const std::string& path, std::size_t size) {
  if (files.count(path) && files[path].size() > size) files[path].resize(size);
  for (const std::weak_ptr<Mapping>& weak : mappings_) {
    std::shared_ptr<Mapping> mapping = weak.lock();
    if (mapping == nullptr || mapping->path != path) continue;
    if (size < mapping->size) mapping->size = size;
    std::fill(mapping->bytes.begin() + std::min(size, mapping->bytes.size()),
              mapping->bytes.end(), '\0');
  }
}

// Marks the mappings of a path as failed and zeroes their bytes from the given offset on. The size
// stays as it was, so the failure shows through the failed flag in contents_state, and the file in
// files is untouched.
void FakePlatform::fail_mapped(const std::string& path, std::size_t from) {
  for (const std::weak_ptr<Mapping>& weak : mappings_) {
    std::shared_ptr<Mapping> mapping = weak.lock();
    if (mapping == nullptr || mapping->path != path) continue;
    mapping->failed = true;
    std::fill(mapping->bytes.begin() + std::min(from, mapping->bytes.size()),
              mapping->bytes.end(), '\0');
  }
}

// "a/b/c" gives "a/b". A bare name gives an empty string, which callers take to mean that no
// parent entry is needed in directories.
std::string FakePlatform::parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

void FakePlatform::output_opens() {
  if (!when_output_opens) return;
  // Once: the hook may itself open files.
  std::function<void(FakePlatform&)> hook = std::move(when_output_opens);
  // A moved-from std::function has an unspecified state, so it is emptied explicitly before the
  // call. A nested create then finds no hook and cannot recurse.
  when_output_opens = nullptr;
  hook(*this);
}

platform::CreateResult FakePlatform::create_for_writing(
    const std::string& path, platform::CreateMode mode, platform::File& file) {
  output_opens();
  // Reset after the hook has run, so that a refusal met inside the hook is not taken for this
  // call's own.
  refused_ = false;
  const std::string dir = parent_of(path);
  if (!dir.empty() && !directories.count(dir)) {
    error_ = "No such file or directory";
    return platform::CreateResult::kFailed;
  }
  // A directory that refuses new files still lets an existing one be
  // opened, as a directory's permissions do.
  const bool existing =
      mode == platform::CreateMode::kTruncate && files.count(path) > 0;
  if (!existing && refusing_directories.count(dir.empty() ? "." : dir)) {
    error_ = "Permission denied";
    refused_ = true;
    return platform::CreateResult::kFailed;
  }
  if (directories.count(path)) {
    error_ = "Is a directory";
    return platform::CreateResult::kFailed;
  }
  if (read_only.count(path) && mode == platform::CreateMode::kTruncate) {
    error_ = "Permission denied";
    refused_ = true;
    return platform::CreateResult::kFailed;
  }
  if (mode == platform::CreateMode::kExclusive) {
    // Each lost race puts a rival file at the path just before the check, so the create reports
    // kExists. With lost_races at 2, create_temporary_beside passes over two names and gets the
    // third; the rivals' files stay behind.
    if (lost_races > 0) {
      --lost_races;
      files[path] = "someone else's";
    }
    if (files.count(path) || specials.count(path)) {
      error_ = "File exists";
      return platform::CreateResult::kExists;
    }
  }
  // A new file is its owner's alone; an existing one keeps its mode.
  if (!files.count(path) && !specials.count(path)) modes[path] = 0600;
  // What went into a FIFO or a device has gone to its reader: opening it
  // again takes nothing back.
  if (!specials.count(path)) files[path].clear();
  const long id = next_id_++;
  open_[id] = OpenFile{path, 0, true};
  file = platform::File(this, id);
  return platform::CreateResult::kCreated;
}

// Tries numbered names until one is free. The counter advances on failures too, so no number is
// used twice. Only a name that was created enters unfinished, and a hard failure hands back an
// empty name and a closed file.
bool FakePlatform::create_temporary_beside(const std::string& target,
                                           std::string& name,
                                           platform::File& file) {
  file = platform::File();
  // Fires the hook before a name is chosen, so whatever it changes is in place for the first
  // attempt.
  output_opens();
  while (true) {
    name = target + ".tmp" + std::to_string(next_temporary_++);
    switch (create_for_writing(name, platform::CreateMode::kExclusive, file)) {
      case platform::CreateResult::kCreated:
        unfinished.insert(name);
        return true;
      case platform::CreateResult::kFailed:
        name.clear();
        return false;
      case platform::CreateResult::kExists:
        break;
    }
  }
}

bool FakePlatform::set_permissions(const platform::File& file,
                                   const std::string& model) {
  const std::string& path = open_.at(file.id()).path;
  auto it = modes.find(model);
  // With no model, or one without a recorded mode, the file loses its own entry in modes,
  // including the 0600 it got when created.
  if (model.empty() || it == modes.end()) {
    modes.erase(path);
  } else {
    modes[path] = it->second;
  }
  return true;
}

void FakePlatform::note_unfinished(const std::string& path) {
  unfinished.insert(path);
}

void FakePlatform::note_finished(const std::string& path) {
  unfinished.erase(path);
}

bool FakePlatform::foreign_in_shared_directory(const std::string& path) {
  return planted.count(path) > 0;
}

bool FakePlatform::replace_file(const std::string& from,
                                const std::string& to) {
  if (replace_fails || !files.count(from) || directories.count(to)) {
    error_ = replace_fails ? "Input/output error" : "Is a directory";
    return false;
  }
  // The target takes over the source's bytes and mode and sheds what it was before: special,
  // read-only or with a mode of its own. If the source has no recorded mode, the target ends up
  // with none. The source also leaves unfinished, as there is nothing left to clean up.
  files[to] = std::move(files[from]);
  files.erase(from);
  unfinished.erase(from);
  specials.erase(to);
  read_only.erase(to);
  modes.erase(to);
  auto it = modes.find(from);
  if (it != modes.end()) {
    modes[to] = it->second;
    modes.erase(it);
  }
  return true;
}

bool FakePlatform::remove_file(const std::string& path) {
  if (!files.count(path)) {
    error_ = "No such file or directory";
    return false;
  }
  files.erase(path);
  specials.erase(path);
  modes.erase(path);
  unfinished.erase(path);
  return true;
}

platform::PathKind FakePlatform::path_kind(const std::string& path) {
  // Specials are tested first because they can have an entry in files as well, and would otherwise
  // pass for regular files.
  if (specials.count(path) || directories.count(path)) {
    return platform::PathKind::kOther;
  }
  if (!files.count(path)) return platform::PathKind::kNothing;
  return read_only.count(path) ? platform::PathKind::kReadOnlyFile
                               : platform::PathKind::kRegularFile;
}

// Writes as much as the disk allows, and a short write still stores its part and moves the
// position before returning false. Take disk_space 10, written_ 8, a file of 4 bytes, position 2
// and 6 bytes to write: over is 2, the other 4 would make 12, so n becomes 2 + 2 = 4. The file
// grows to 6 bytes and written_ to 10.
bool FakePlatform::write_all(const platform::File& file, const char* data,
                             std::size_t size) {
  OpenFile& f = open_.at(file.id());
  if (f.path == kStandardOutput && stdout_broken) {
    error_ = "Broken pipe";
    return false;
  }
  std::string& bytes = bytes_of(f);
  // Standard output takes each write at its end; a file at its position,
  // over what is there and on past its end. Only bytes past the end take
  // space on the disk.
  const std::size_t pos = f.path == kStandardOutput ? bytes.size() : f.pos;
  const std::size_t over = bytes.size() > pos ? bytes.size() - pos : 0;
  std::size_t n = size;
  bool full = false;
  if (disk_space && size > over && written_ + (size - over) > *disk_space) {
    n = over + (written_ < *disk_space ? *disk_space - written_ : 0);
    full = true;
  }
  if (pos + n > bytes.size()) {
    // Counts from the position when that lies past the end, so the gap, which resize fills with
    // zeros, costs no space.
    written_ += pos + n - std::max(bytes.size(), pos);
    bytes.resize(pos + n);
  }
  // The resize has made room for pos + n, so this overwrites in place and never changes the
  // length.
  bytes.replace(pos, n, data, n);
  f.pos = pos + n;
  if (full) {
    error_ = "No space left on device";
    return false;
  }
  return true;
}

bool FakePlatform::reserve_space(const platform::File& file,
                                 std::uint64_t size) {
  const std::string& path = open_.at(file.id()).path;
  // Only an empty file can be reserved for. A false return sets no error. reservations keeps the
  // history of requests, while reserved holds the paths until they are released.
  if (!reserves_space || !bytes_of(open_.at(file.id())).empty()) return false;
  reservations.emplace_back(path, size);
  reserved.insert(path);
  return true;
}

bool FakePlatform::release_reserved_space(const platform::File& file) {
  reserved.erase(open_.at(file.id()).path);
  return true;
}

bool FakePlatform::write_held_block() {
  if (!behind_) return true;
  // The block is taken out before writing, so a failed write is not tried again. The reset is
  // needed because moving from an optional's value leaves the optional engaged.
  const BehindBlock block = std::move(*behind_);
  behind_.reset();
  // Compares the caller's buffer with the copy taken in write_behind, to count blocks altered
  // while they were still held. What gets written is the buffer as it is now, not the copy.
  if (std::memcmp(block.data, block.bytes.data(), block.bytes.size()) != 0)
    ++behind_blocks_changed;
  ++blocks_written_behind;
  platform::File file(this, block.file);
  const bool written = write_all(file, block.data, block.bytes.size());
  // This File is a second handle on an id that the caller still holds, so it gives the id up
  // without closing the entry in open_.
  file.mark_closed();
  return written;
}

// Holds one block and writes the one before it, so an error surfaces a call late: a failure here
// concerns the earlier block, and the new one is then not held. The caller must keep data alive
// and unchanged until the next write_behind, finish_writes or close.
bool FakePlatform::write_behind(const platform::File& file, const char* data,
                                std::size_t size) {
  if (!write_held_block()) return false;
  behind_ = BehindBlock{file.id(), data, std::string(data, size)};
  return true;
}

bool FakePlatform::finish_writes(const platform::File& file) {
  // A block held for another file is left alone and counts as success here.
  if (!behind_ || behind_->file != file.id()) return true;
  return write_held_block();
}

bool FakePlatform::start_beside(std::function<void()> task) {
  // One task at a time. A thread stays joinable after its task has ended, so join_beside must come
  // before the next start; assigning over a joinable std::thread would terminate the program. On
  // false the task has not run.
  if (!runs_beside || beside_.thread.joinable()) return false;
  beside_.thread = std::thread(std::move(task));
  ++tasks_run_beside;
  return true;
}

void FakePlatform::join_beside() {
  if (beside_.thread.joinable()) beside_.thread.join();
}

bool FakePlatform::close(platform::File& file) {
  if (!file.is_open()) return true;
  // Must come before the entry is erased, because writing the held block looks the id up in open_.
  // The handle is closed even when this or the close itself fails, and closing it again returns
  // true.
  const bool held_written = finish_writes(file);
  auto it = open_.find(file.id());
  const bool writing = it != open_.end() && it->second.writing;
  if (it != open_.end()) open_.erase(it);
  file.mark_closed();
  if (writing && close_fails) {
    error_ = "Input/output error";
    return false;
  }
  return held_written;
}

bool FakePlatform::path_exists(const std::string& path) {
  return files.count(path) > 0 || directories.count(path) > 0 ||
         specials.count(path) > 0;
}

bool FakePlatform::run_command_line(const std::string& command_line,
                                    int& status) {
  if (shell_missing) {
    error_ = "No such file or directory";
    return false;
  }
  // The return value says whether the command could be started; its own outcome goes into status,
  // which a test sets through command_status.
  commands.push_back(command_line);
  status = command_status;
  return true;
}

bool FakePlatform::run_program(const std::vector<std::string>& words,
                               int& status) {
  if (words.empty() || !programs.count(words[0])) {
    error_ = "No such file or directory";
    return false;
  }
  programs_run.push_back(words);
  status = command_status;
  return true;
}

bool FakePlatform::is_directory(const std::string& path) {
  std::string dir = path;
  // "a//" is looked up as "a", while "/" alone keeps its slash.
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return directories.count(dir) > 0;
}

platform::File FakePlatform::standard_input() {
  const long id = next_id_++;
  // Shares its position with every other File of standard input.
  open_[id] = OpenFile{kStandardInput, 0, false};
  return platform::File(this, id);
}

platform::File FakePlatform::standard_output() {
  const long id = next_id_++;
  open_[id] = OpenFile{kStandardOutput, 0, true};
  return platform::File(this, id);
}

void FakePlatform::write_stderr(std::string_view text) {
  err.append(text);
}

bool FakePlatform::write_stdout(std::string_view text) {
  if (stdout_broken) {
    error_ = "Broken pipe";
    return false;
  }
  out.append(text);
  return true;
}

std::string FakePlatform::last_error() {
  // Success does not clear the message, so it means something only right after a call that failed
  // and set it.
  return error_;
}

bool FakePlatform::last_failure_was_refusal() {
  // Only create_for_writing sets or clears this, so it describes the latest create and not
  // failures of other calls.
  return refused_;
}

std::optional<std::string> FakePlatform::environment_variable(
    const std::string& name) {
  auto it = environment.find(name);
  // A variable set to an empty string is returned as such; nullopt means that it is not set.
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> FakePlatform::known_folder(
    platform::KnownFolder folder) {
  auto it = known_folders.find(folder);
  if (it == known_folders.end()) return std::nullopt;
  return it->second;
}

std::string FakePlatform::executable_path() {
  return executable;
}

std::string FakePlatform::real_path(const std::string& path) {
  // The table is consulted with the path exactly as given, trailing slashes included; they are
  // stripped only when there is no entry.
  auto it = real_paths.find(path);
  if (it != real_paths.end()) return it->second;
  std::string resolved = path;
  while (resolved.size() > 1 && resolved.back() == '/')
    resolved.pop_back();
  return resolved;
}

bool FakePlatform::make_private_directory(const std::string& path) {
  if (foreign_directories.count(path)) {
    error_ = "Operation not permitted";
    return false;
  }
  if (files.count(path)) {
    error_ = "Not a directory";
    return false;
  }
  if (directories.count(path)) return true;
  const std::string parent = parent_of(path);
  // Missing parents are made first, from the top down: for "a/b/c" the calls climb to "a" and
  // insert on the way back. Checks are done on the climb, so a file or foreign directory in the
  // way fails the call before anything is inserted. A parent that already exists is accepted as it
  // is and keeps its mode.
  if (!parent.empty() && !directories.count(parent) &&
      !make_private_directory(parent)) {
    return false;
  }
  directories.insert(path);
  modes[path] = 0700;
  return true;
}

bool FakePlatform::convert_to_utf8(std::string_view encoding,
                                   std::string_view bytes, std::string& utf8) {
  utf8.clear();
  const auto known = conversions.find(std::string(encoding));
  if (known == conversions.end()) return false;
  // Looks up the whole input as one key, so a test must list the exact bytes it will pass. Unknown
  // input gives false and an empty utf8, with no error message set.
  const auto text = known->second.find(std::string(bytes));
  if (text == known->second.end()) return false;
  utf8 = text->second;
  return true;
}

bool FakePlatform::open_locked(const std::string& path, platform::File& file,
                               bool& created) {
  // Decided before opening, so created tells whether the path was absent even when the call then
  // fails, as it does when a race is lost.
  created = !files.count(path) && !specials.count(path);
  if (!created) {
    file = open_for_reading(path, platform::ReadKind::kRegularFile);
    // Marks the entry as a writer so that close_fails applies to it; unlike create_for_writing,
    // this way in keeps the existing bytes.
    if (file.is_open()) open_.at(file.id()).writing = true;
    return file.is_open();
  }
  return create_for_writing(path, platform::CreateMode::kExclusive, file) ==
         platform::CreateResult::kCreated;
}

bool FakePlatform::file_size(const platform::File& file, std::uint64_t& size) {
  size = files[open_.at(file.id()).path].size();
  return true;
}

bool FakePlatform::seek(const platform::File& file, std::uint64_t offset) {
  // Takes offsets past the end; a later write there fills the gap with zeros.
  open_.at(file.id()).pos = offset;
  return true;
}

bool FakePlatform::truncate(const platform::File& file, std::uint64_t size) {
  std::string& contents = files[open_.at(file.id()).path];
  // Only shortens, and leaves positions alone. After cutting 10 bytes to 4 with the position at
  // 10, writing 2 bytes gives a file of 12 with zeros in between, unless the caller seeks first.
  if (size < contents.size()) contents.resize(size);
  return true;
}
