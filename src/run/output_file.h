// The file that a run writes its document to, and how the document gets
// there.
//
// The default document goes to the program directory in the portable layout
// (see is_portable_layout), and otherwise, or where that refuses it, to the
// user's private cache directory, readable by the user alone.
//
// The default document, and -o naming a regular file or nothing, go first
// to a new temporary file beside the target, which takes the target's place
// only once the whole document is in it and closed. No one then sees half a
// document or the documents of two runs spliced together; a run that fails
// leaves the old file as it was; and a link planted under the name is
// replaced, never followed. Every document this program makes is for the
// user alone (0600), since it holds what strangers typed about themselves;
// -o over an existing file keeps that file's permissions, which the new
// file takes only at the commit. -o naming anything else (a link, a FIFO,
// a device, a terminal, a file this program may not write) is written in
// place, and so is standard output (-o -); a link or FIFO that another
// user planted in a shared directory such as /tmp is refused. A -d file
// gets a new name of its own and is created exclusively. A run ended by a
// signal removes the temporary file or the unfinished -d file.
#ifndef MERVALE_RUN_OUTPUT_FILE_H_
#define MERVALE_RUN_OUTPUT_FILE_H_

#include <optional>
#include <string>

#include "output/output_stream.h"
#include "platform/platform.h"
#include "run/run_settings.h"

struct OutputFile {
  // The name of the document: what messages name and the viewer is given.
  std::string name;
  // While the document goes to a temporary file first: that file's name.
  std::string temporary;
  // The file at `name` was made by this run and goes again on failure.
  bool remove_on_failure = false;
  // -o -: the document goes to standard output, in place.
  bool to_stdout = false;
  // What is written goes on at once to whoever reads it (standard output, a
  // FIFO, a device), so a document once begun can't be taken back or
  // written anew.
  bool passed_on = false;
  OutputStream stream;
  // After a failure: the system's reason for it, when it gave one.
  std::string error;
  // The failure was a refusal to write through another user's link or FIFO
  // in a shared directory.
  bool refused_shared = false;
  // The file whose permissions the document takes at the commit.
  std::optional<std::string> model;
};

// formdata<ext>, the default document's name within its directory: `ext`
// from -e, else ".json", ".csv", ".htm" or ".txt" for the style.
std::string default_output_leaf(const RunSettings& settings);

// Settles the document's name and opens the file that it is written to;
// `reader_file` is the reader file that named the viewer.
// Returns false when that fails; `output.name` then still names where the
// document should have gone, `output.error` says why, and nothing is left
// behind.
bool open_output_file(platform::Platform& system,
                      const std::string& program_directory,
                      const std::string& reader_file,
                      const RunSettings& settings, OutputFile& output);

// Closes the stream (if the writer has not) and puts the document in its
// place. Returns false, with the reason in `output.error`, when any write,
// the close or the move failed; the caller then abandons the output.
bool commit_output_file(platform::Platform& system, OutputFile& output);

// Closes the stream and removes what this run made: the temporary file, or
// a -d file. Whatever stood at the name before is left as it was (a file
// written in place keeps what reached it).
void abandon_output_file(platform::Platform& system, OutputFile& output);

#endif  // MERVALE_RUN_OUTPUT_FILE_H_
