// One run of Mervale, from the command line to the exit status.
#ifndef MERVALE_RUN_DRIVER_H_
#define MERVALE_RUN_DRIVER_H_

#include <string_view>
#include <vector>

#include "formdata/url_decode.h"
#include "platform/platform.h"

// Exit statuses.
constexpr int kExitOk = 0;
// Saved with -o or -d, but what was asked for is not in the file: the data
// file was missing (the file holds the error document), or no reader file
// names a viewer (no file was written). Or the viewer ended with a status
// other than 0, or the options named no usable place for the document.
constexpr int kExitTrouble = 1;
// The document could not be written, memory ran out, or the command
// interpreter could not be started.
constexpr int kExitFailure = 255;

// Runs Mervale on the command-line words (word 0 is the program's own path)
// and returns the exit status. Every file, message and command goes through
// `system`.
//
// The run: read the options and the data file, decode the fields, find the
// viewer and the forced options in the reader files, write the document
// (through the form's template, or the default layout, or the error
// document when the data file was not named or can't be read), and start the
// viewer on it unless -o or -d was given. Without a READER in any reader
// file nothing is written.
int run_mervale(const std::vector<std::string_view>& words,
                platform::Platform& system);

// The same run, decoding the form data with `decoder` instead of the
// fastest decoder this processor runs. For the benchmarks, which time each
// decoder end to end.
int run_mervale(const std::vector<std::string_view>& words,
                platform::Platform& system, const UrlDecoder& decoder);

#endif  // MERVALE_RUN_DRIVER_H_
