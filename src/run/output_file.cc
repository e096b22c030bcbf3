#include "run/output_file.h"

#include <optional>
#include <utility>

#include "common/paths.h"
#include "run/config_dirs.h"
#include "run/options.h"

namespace {

// How often a -d run looks for another free name when the one it picked
// was taken by someone else before the file could be created.
constexpr int kUniqueNameTries = 100;

enum class Opened {
  kOpen,
  kRefused,  // the directory does not let this user create a file there
  kFailed,
};

// Opens a temporary file beside `output.name` that is to take its place.
// It is the user's alone; at the commit it gets the permissions of `model`
// (the file it replaces), where there is one.
Opened open_replacement(platform::Platform& system,
                        const std::optional<std::string>& model,
                        OutputFile& output) {
  platform::File file;
  if (!system.create_temporary_beside(output.name, output.temporary, file)) {
    output.error = system.last_error();
    output.temporary.clear();
    return system.last_failure_was_refusal() ? Opened::kRefused
                                             : Opened::kFailed;
  }
  output.model = model;
  output.stream = output_to_file(system, std::move(file));
  return Opened::kOpen;
}

// Gives the finished temporary file the permissions of the file it is to
// replace: only now, so that no one could open the document while it was
// being written.
bool take_model_permissions(platform::Platform& system, OutputFile& output) {
  if (!output.model) return true;
  platform::File file = system.open_for_reading(
      output.temporary, platform::ReadKind::kRegularFile);
  const bool set =
      file.is_open() && system.set_permissions(file, *output.model);
  if (!set) output.error = system.last_error();
  system.close(file);
  return set;
}

// Opens the default document: in the portable layout in the program
// directory, and otherwise, or where that refuses it, in the user's private
// cache directory, for the user alone.
bool open_default_document(platform::Platform& system,
                           const std::string& program_directory,
                           const std::string& reader_file,
                           const RunSettings& settings, OutputFile& output) {
  const std::string leaf = default_output_leaf(settings);
  if (is_portable_layout(program_directory, reader_file)) {
    output.name = program_directory + leaf;
    // The default document is this program's own: whatever stands under its
    // name is replaced, a link included, by a file for the user alone.
    const Opened opened = open_replacement(system, std::nullopt, output);
    if (opened != Opened::kRefused) return opened == Opened::kOpen;
    // With no cache directory to go to, the refusal is the reason to give.
    if (!user_cache_dir(system)) return false;
  }
  if (!name_in_user_cache(system, leaf, output.name, output.error)) {
    return false;
  }
  return open_replacement(system, std::nullopt, output) == Opened::kOpen;
}

// Opens the -o file: replaced whole when it is a regular file or nothing,
// written in place when it is anything else. A file that this user may
// write in a directory that won't take a new file (a log kept in a system
// directory, say) is written in place too, as it always could be.
bool open_named_file(platform::Platform& system, OutputFile& output) {
  switch (system.path_kind(output.name)) {
    case platform::PathKind::kNothing:
      return open_replacement(system, std::nullopt, output) == Opened::kOpen;
    case platform::PathKind::kRegularFile: {
      const Opened opened = open_replacement(system, output.name, output);
      if (opened != Opened::kRefused) return opened == Opened::kOpen;
      break;
    }
    case platform::PathKind::kReadOnlyFile:
      break;
    case platform::PathKind::kOther:
      // Written in place, but never through a link or FIFO that another
      // user planted where everyone may create files.
      if (system.foreign_in_shared_directory(output.name)) {
        output.refused_shared = true;
        return false;
      }
      output.passed_on = true;
      break;
  }
  platform::File file;
  if (system.create_for_writing(output.name, platform::CreateMode::kTruncate,
                                file) != platform::CreateResult::kCreated) {
    output.error = system.last_error();
    return false;
  }
  output.stream = output_to_file(system, std::move(file));
  return true;
}

// Creates a new file in the -d directory. It gets the first free name and
// is created exclusively, so that no existing file is ever truncated; if one
// of that name appeared since the name was picked, the next free name is
// taken.
bool open_new_file(platform::Platform& system, const std::string& directory,
                   OutputFile& output) {
  const std::string pattern = unique_pattern_for(directory);
  for (int tries = 0; tries < kUniqueNameTries; ++tries) {
    output.name = platform::unique_name(system, pattern);
    // With every name taken the pattern stands in, so that the message
    // names where the document should have gone.
    if (output.name.empty()) {
      output.name = pattern;
      return false;
    }
    platform::File file;
    switch (system.create_for_writing(output.name,
                                      platform::CreateMode::kExclusive, file)) {
      case platform::CreateResult::kCreated:
        output.remove_on_failure = true;
        // A run ended from outside removes the file it was writing.
        system.note_unfinished(output.name);
        output.stream = output_to_file(system, std::move(file));
        return true;
      case platform::CreateResult::kFailed:
        output.error = system.last_error();
        return false;
      case platform::CreateResult::kExists:
        break;
    }
  }
  output.error = system.last_error();
  return false;
}

}  // namespace

std::string default_output_leaf(const RunSettings& settings) {
  std::string ext = ".txt";
  if (settings.output_ext) {
    ext = *settings.output_ext;
  } else if (settings.data_style == DataStyle::kJson) {
    ext = ".json";
  } else if (settings.data_style == DataStyle::kCsv) {
    ext = ".csv";
  } else if (settings.html_mode) {
    ext = ".htm";
  }
  return compose_path("", "formdata", ext);
}

bool open_output_file(platform::Platform& system,
                      const std::string& program_directory,
                      const std::string& reader_file,
                      const RunSettings& settings, OutputFile& output) {
  output = OutputFile();
  switch (settings.output.kind) {
    case OutputTarget::Kind::kDefault:
      return open_default_document(system, program_directory, reader_file,
                                   settings, output);
    case OutputTarget::Kind::kFile:
      output.name = settings.output.path;
      if (output.name == kStandardStreamName) {
        output.to_stdout = true;
        output.passed_on = true;
        platform::File out = system.standard_output();
        if (!out.is_open()) {
          output.error = system.last_error();
          return false;
        }
        output.stream = output_to_file(system, std::move(out));
        return true;
      }
      return open_named_file(system, output);
    case OutputTarget::Kind::kDirectory:
      return open_new_file(system, settings.output.path, output);
    case OutputTarget::Kind::kAppend:
      // A log is appended to by the driver itself, under its lock.
      break;
  }
  return false;
}

bool commit_output_file(platform::Platform& system, OutputFile& output) {
  if (!close_output(output.stream)) {
    output.error = output.stream.error;
    return false;
  }
  if (!output.temporary.empty()) {
    if (!take_model_permissions(system, output)) return false;
    if (!system.replace_file(output.temporary, output.name)) {
      output.error = system.last_error();
      return false;
    }
    output.temporary.clear();
  }
  if (output.remove_on_failure) system.note_finished(output.name);
  output.remove_on_failure = false;
  return true;
}

void abandon_output_file(platform::Platform& system, OutputFile& output) {
  close_output(output.stream);
  // A removal that fails leaves the file behind; the run is failing
  // already, and there is nothing more it could do about it.
  if (!output.temporary.empty()) {
    system.remove_file(output.temporary);
    output.temporary.clear();
  }
  if (output.remove_on_failure) {
    system.remove_file(output.name);
    output.remove_on_failure = false;
  }
}
