#include "run/driver.h"

#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/report.h"
#include "formdata/form_data.h"
#include "formdata/form_scan.h"
#include "output/csv_document.h"
#include "output/data_fields.h"
#include "output/data_stream.h"
#include "output/document.h"
#include "output/json_document.h"
#include "output/output_stream.h"
#include "output/template.h"
#include "run/config_dirs.h"
#include "run/log_append.h"
#include "run/options.h"
#include "run/output_file.h"
#include "run/reader_resolution.h"
#include "run/run_settings.h"
#include "run/usage.h"

namespace {

// Reads an open file whole into `contents`, and closes it. False when it
// is not open or can't be read.
bool read_and_close(platform::Platform& system, platform::File file,
                    platform::Contents& contents) {
  if (!file.is_open()) return false;
  bool read = system.read_to_end(file, contents);
  system.close(file);
  return read;
}

// The form data, read but not yet decoded: the data file's bytes (mapped
// or read), and what one scan over them found. The default layout is
// decoded straight from the data text into the output; only a template
// needs the field table.
struct FormData {
  platform::Contents contents;
  FormScan scan;
  const UrlDecoder* decoder = nullptr;
  // How messages name the data file.
  std::string name;
  // Reading the data file failed after it was opened: the run shows the
  // error document and fails.
  bool read_failed = false;
};

// Looks again at the data file's bytes after a pass over them. A read that
// failed meanwhile makes the data unreadable: said on standard error, with
// the message for the error document in `error_message`. A file cut short
// leaves the bytes up to the cut, now in memory, looked at anew. Returns
// true when the data is no longer what the pass read.
bool data_changed(platform::Platform& system, FormData& data,
                  std::optional<std::string>& error_message) {
  const std::size_t before = data.contents.bytes.size();
  const platform::ContentsState state =
      platform::settle_contents(system, data.contents);
  if (state.failed) {
    report(system, "could not read data file " + data.name, state.reason);
    data.read_failed = true;
    data.contents = platform::Contents();
    data.scan = FormScan();
    error_message = "Could not open data file.";
    return true;
  }
  if (state.size == before) return false;
  data.scan = scan_form_data(data.contents.bytes, *data.decoder);
  return true;
}

// Reads the data file into `data`. When there is no data to show, says why
// on standard error and returns the message for the error document.
std::optional<std::string> load_form_data(platform::Platform& system,
                                          const RunSettings& settings,
                                          FormData& data) {
  if (!settings.data_file_name) {
    report(system, "no data file named");
    return std::string("Data file not specified.");
  }
  // The data file may be a pipe or a FIFO: a browser may hand the body over
  // that way. "-" is standard input, read whole.
  const bool from_stdin = *settings.data_file_name == kStandardStreamName;
  data.name = from_stdin ? std::string("standard input")
                         : quoted(*settings.data_file_name);
  platform::File file = from_stdin
                            ? system.standard_input()
                            : system.open_for_reading(*settings.data_file_name,
                                                      platform::ReadKind::kAny);
  if (!file.is_open()) {
    report(system, "could not open data file " + data.name,
           system.last_error());
    return std::string("Could not open data file.");
  }
  std::optional<std::string> error_message;
  if (!read_and_close(system, std::move(file), data.contents)) {
    report(system, "could not read data file " + data.name,
           system.last_error());
    data.read_failed = true;
    return std::string("Could not open data file.");
  }
  // The scan is the first pass over the bytes: where a read fails or the
  // file was cut short, it is there that the system says so.
  data.scan = scan_form_data(data.contents.bytes, *data.decoder);
  data_changed(system, data, error_message);
  return error_message;
}

// Reads the template `file` (closed when none was found) into `contents`:
// a copy in memory that no change of the file reaches (apply_template
// ends the text at its first NUL). A template that can't be read counts as
// none, said on standard error.
bool read_template(platform::Platform& system, platform::File file,
                   const std::string& name, platform::Contents& contents) {
  if (!file.is_open()) return false;
  std::string reason;
  if (read_and_close(system, std::move(file), contents)) {
    const platform::ContentsState state =
        platform::settle_contents(system, contents, true);
    if (!state.failed) return true;
    reason = state.reason;
  } else {
    reason = system.last_error();
  }
  report(system, "could not read template " + quoted(name),
         reason + "; the fields are listed instead");
  return false;
}

// "a", "a" or "b", "a", "b" or "c": the names quoted, for a message.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += quoted(names[i]);
  }
  return list;
}

// Why nothing is written when no reader file names a viewer.
void report_no_reader(platform::Platform& system, const ReaderChoice& choice) {
  if (choice.files_read.empty()) {
    report(system, "no reader file found (looked for " +
                       quoted_list(choice.files_sought) +
                       "); no document written");
  } else {
    report(system, "no READER line in " + quoted_list(choice.files_read) +
                       "; no document written");
  }
}

// The form name, used only as a plain file name in the directories that
// reader files and templates are looked for in:
// a value that could name another directory counts as no form name.
std::optional<std::string> form_name_of(const FormData& data) {
  const std::optional<std::string>& name = data.scan.form_name;
  if (name && name->find_first_of("\\/:") != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

DocumentStyle document_style(const RunSettings& settings) {
  DocumentStyle style;
  style.html = settings.html_mode;
  style.line_terminator = settings.line_terminator;
  return style;
}

// The names of a FIELDS value, which spaces separate.
std::vector<std::string> field_list_of(std::string_view fields) {
  std::vector<std::string> names;
  for (std::string_view name : split_forced_options(fields)) {
    names.emplace_back(name);
  }
  return names;
}

// The listing of a large form is about as long as its data, in every
// style; below this the space is not worth a call of its own
// (docs/performance.md).
void reserve_space_for_listing(OutputStream& out, std::size_t data_size) {
  constexpr std::size_t kReserveFrom = 1u << 20;
  if (data_size >= kReserveFrom) reserve_output_space(out, data_size);
}

// The fields of the form as the data styles list them.
struct DataDocument {
  std::optional<std::string> form_name;
  std::vector<DataField> fields;
};

DataDocument data_document(platform::Platform& system,
                           const std::optional<std::string>& form_name,
                           const FormData& data,
                           const std::vector<std::string>& hidden) {
  const FieldTable table = parse_form_data(data.contents.bytes);
  const TextDecoding decoding = text_decoding_for(system, table);
  DataDocument document;
  if (form_name) document.form_name = text_as_utf8(decoding, *form_name);
  document.fields = data_fields(table, decoding, hidden);
  return document;
}

// The JSON or CSV document, or its error document when there is no data to
// show. The data styles use no template: they always list the fields.
void write_data_document(platform::Platform& system,
                         const std::optional<std::string>& form_name,
                         const FormData& data,
                         const std::optional<std::string>& error_message,
                         const std::vector<std::string>& hidden,
                         const RunSettings& settings, OutputStream& out) {
  const std::string& terminator = settings.line_terminator;
  const bool json = settings.data_style == DataStyle::kJson;
  if (error_message) {
    if (json) {
      write_json_error_document(out, *error_message, terminator);
    } else {
      write_csv_error_document(out, *error_message, terminator);
    }
    return;
  }
  const std::string_view text = data.scan.text;
  const TextDecoding decoding =
      text_decoding_for_label(system, data.scan.charset_label);
  reserve_space_for_listing(out, text.size());
  if (json) {
    stream_json_document(out, text, *data.decoder, decoding, form_name, hidden,
                         terminator);
  } else {
    stream_csv_document(out, text, *data.decoder, decoding, hidden, terminator);
  }
}

// Writes the document: the error document when there is no data to show,
// else the form's template when it opens, else the default layout. Whether
// it reached the file is for the commit of the output to find.
void write_document(platform::Platform& system,
                    const std::vector<std::string>& config_dirs,
                    const std::optional<std::string>& form_name,
                    const FormData& data,
                    const std::optional<std::string>& error_message,
                    const std::optional<std::string>& template_fields,
                    const std::vector<std::string>& hidden_fields,
                    const RunSettings& settings, OutputStream& out) {
  if (settings.data_style != DataStyle::kNone) {
    write_data_document(system, form_name, data, error_message, hidden_fields,
                        settings, out);
    return;
  }
  DocumentStyle style = document_style(settings);
  style.hidden_fields = hidden_fields;
  if (error_message) {
    write_error_document(out, style, *error_message);
    return;
  }
  bool templated = false;
  if (form_name) {
    std::string template_name;
    platform::Contents template_text;
    // A template that can't be read counts as none, and so does anything
    // but a regular file: a FIFO would keep the run waiting and a device
    // such as /dev/zero would fill the memory. The file found is the file
    // read.
    if (read_template(system,
                      open_config_file(system, config_dirs, *form_name, ".mvt",
                                       template_name),
                      template_name, template_text)) {
      TemplateOptions options;
      options.html_mode = settings.html_mode;
      if (template_fields) options.field_list = field_list_of(*template_fields);
      TemplateResult result = apply_template(
          template_text.bytes, data.scan.text, *data.decoder, options, out);
      templated = result == TemplateResult::kWritten;
      if (result == TemplateResult::kTooLarge) {
        report(system, "template " + quoted(template_name) +
                           " would give too large a document; the fields are "
                           "listed instead");
      }
    }
  }
  if (!templated) {
    reserve_space_for_listing(out, data.scan.text.size());
    write_default_layout(out, style, data.scan.text, *data.decoder);
  }
}

// -a: the document appended to the log. A run without data to show
// appends nothing, so that a log holds submissions only; the message on
// standard error says why.
LogEntry log_entry(platform::Platform& system,
                   const std::vector<std::string>& config_dirs,
                   const std::optional<std::string>& form_name,
                   const FormData& data, const ReaderChoice& reader,
                   const RunSettings& settings) {
  const std::optional<std::string> no_error;
  LogEntry entry;
  entry.line_terminator = settings.line_terminator;
  if (settings.data_style == DataStyle::kCsv) {
    entry.kind = LogEntry::Kind::kCsvRow;
    entry.row = csv_row(
        data_document(system, form_name, data, reader.hidden_fields).fields);
  } else {
    if (settings.data_style == DataStyle::kJson) {
      entry.kind = LogEntry::Kind::kLine;
    }
    OutputStream document;
    write_document(system, config_dirs, form_name, data, no_error,
                   reader.template_fields, reader.hidden_fields, settings,
                   document);
    close_output(document);
    entry.document = std::move(document.buffer);
  }
  return entry;
}

// What a run says of a file it will not write through (output_file.h's
// refused_shared).
void report_refused_shared(platform::Platform& system,
                           const std::string& name) {
  report(system, "refusing to write through " + quoted(name) +
                     ", which another user owns in a shared directory");
}

int append_document(platform::Platform& system,
                    const std::vector<std::string>& config_dirs,
                    std::optional<std::string>& form_name, FormData& data,
                    std::optional<std::string>& error_message,
                    const ReaderChoice& reader, const RunSettings& settings) {
  if (error_message) return kExitTrouble;
  LogEntry entry =
      log_entry(system, config_dirs, form_name, data, reader, settings);
  if (data_changed(system, data, error_message)) {
    if (error_message) return kExitTrouble;
    form_name = form_name_of(data);
    entry = log_entry(system, config_dirs, form_name, data, reader, settings);
  }
  // As for -o: never through a link or FIFO that another user planted
  // where everyone may create files.
  if (system.foreign_in_shared_directory(settings.output.path)) {
    report_refused_shared(system, settings.output.path);
    return kExitFailure;
  }
  std::string error;
  if (!append_to_log(system, settings.output.path, entry, error)) {
    report(system,
           "could not append to log file " + quoted(settings.output.path),
           error);
    return kExitFailure;
  }
  return kExitOk;
}

// Whether -o, -a and -d, if given, name a place a document can go; says
// why not. -d "" is the current directory.
bool output_target_usable(platform::Platform& system,
                          const RunSettings& settings) {
  const OutputTarget& target = settings.output;
  if (target.kind == OutputTarget::Kind::kFile && target.path.empty()) {
    report(system, "option -o needs a file name");
    return false;
  }
  if (target.kind == OutputTarget::Kind::kAppend && target.path.empty()) {
    report(system, "option -a needs a file name");
    return false;
  }
  if (target.kind != OutputTarget::Kind::kDirectory || target.path.empty() ||
      system.is_directory(target.path)) {
    return true;
  }
  // "file/" names the file itself: only a directory may end with "/".
  std::string named = target.path;
  while (named.size() > 1 && platform::is_dir_separator(named.back())) {
    named.pop_back();
  }
  if (system.path_exists(named)) {
    report(system, quoted(target.path) + " is not a directory");
  } else {
    report(system, "directory " + quoted(target.path) + " does not exist");
  }
  return false;
}

int report_unwritten(platform::Platform& system, const OutputFile& output) {
  if (output.refused_shared) {
    report_refused_shared(system, output.name);
    return kExitFailure;
  }
  if (output.to_stdout) {
    report(system, "could not write standard output", output.error);
  } else {
    report(system, "could not write output file " + quoted(output.name),
           output.error);
  }
  return kExitFailure;
}

// --help and --version: the text on standard output, and nothing else.
int print_on_stdout(platform::Platform& system, const std::string& text) {
  if (system.write_stdout(text)) return kExitOk;
  report(system, "could not write standard output", system.last_error());
  return kExitTrouble;
}

// --help: the usage text, and the places this copy really uses.
int print_help(platform::Platform& system, std::string_view program_word) {
  const std::string program_directory =
      program_directory_of(system.program_path(program_word));
  const std::vector<std::string> config_dirs =
      config_search_dirs(system, program_directory);
  return print_on_stdout(
      system,
      help_text(config_dirs, default_document_dir(
                                 system, program_directory,
                                 default_reader_file(system, config_dirs))));
}

}  // namespace

int run_mervale(const std::vector<std::string_view>& words,
                platform::Platform& system) {
  return run_mervale(words, system, best_url_decoder());
}

int run_mervale(const std::vector<std::string_view>& words,
                platform::Platform& system, const UrlDecoder& decoder) {
  if (print_usage(static_cast<int>(words.size()), system)) return kExitOk;

  RunSettings settings;
  switch (
      walk_command_line(settings, {words.begin() + 1, words.end()}, system)) {
    case CommandLineEnd::kHelp:
      return print_help(system, words.at(0));
    case CommandLineEnd::kVersion:
      return print_on_stdout(system, version_text());
    case CommandLineEnd::kRun:
      break;
  }
  if (!output_target_usable(system, settings)) return kExitTrouble;
  const std::string program_directory =
      program_directory_of(system.program_path(words.at(0)));

  FormData data;
  data.decoder = &decoder;
  std::optional<std::string> error_message =
      load_form_data(system, settings, data);
  std::optional<std::string> form_name;
  if (!error_message) form_name = form_name_of(data);

  const std::vector<std::string> config_dirs =
      config_search_dirs(system, program_directory);
  ReaderChoice reader =
      resolve_reader(system, config_dirs, form_name, settings);
  // Saving with -o or -d asked for a document: a run that writes none is
  // a failure to a script, though not to a user who only opened a form.
  const int trouble = launch_viewer(settings) ? kExitOk : kExitTrouble;
  if (!reader.found) {
    report_no_reader(system, reader);
    return trouble;
  }
  // The forced options may have named another place.
  if (!output_target_usable(system, settings)) return kExitTrouble;

  if (settings.output.kind == OutputTarget::Kind::kAppend) {
    return append_document(system, config_dirs, form_name, data, error_message,
                           reader, settings);
  }
  OutputFile output;
  if (!open_output_file(system, program_directory, reader.reader_file, settings,
                        output)) {
    return report_unwritten(system, output);
  }
  // The commit closes the stream, finds whether the whole document reached
  // the file, and only then puts it in place.
  write_document(system, config_dirs, form_name, data, error_message,
                 reader.template_fields, reader.hidden_fields, settings,
                 output.stream);
  // A data file that failed or was cut short under the pass that wrote the
  // document: what the file holds is written again from what is left of
  // the data, or the error document. A document already passed on is
  // never followed by a second one: one cut short ends where the data
  // ended (the bytes past the cut read as NUL, and a NUL ends its pair),
  // and a failed read is said on standard error and fails the run.
  const bool changed =
      !error_message && data_changed(system, data, error_message);
  if (changed && !output.passed_on) {
    abandon_output_file(system, output);
    if (!error_message) form_name = form_name_of(data);
    if (!open_output_file(system, program_directory, reader.reader_file,
                          settings, output)) {
      return report_unwritten(system, output);
    }
    write_document(system, config_dirs, form_name, data, error_message,
                   reader.template_fields, reader.hidden_fields, settings,
                   output.stream);
  }
  if (!commit_output_file(system, output)) {
    abandon_output_file(system, output);
    return report_unwritten(system, output);
  }
  const std::string& output_name = output.name;
  // A saved error document holds no data; shown in a viewer, it is the
  // user's answer, unless the data file failed under the run.
  if (!launch_viewer(settings)) return error_message ? kExitTrouble : kExitOk;
  const int shown = data.read_failed ? kExitTrouble : kExitOk;

  if (reader.viewer_command.empty()) {
    report(system, "no viewer command given; the document is in " +
                       quoted(output_name));
    return shown;
  }
  int viewer_status = 0;
  if (!start_viewer(system, reader.viewer_command, output_name,
                    viewer_status)) {
    report(system,
           "could not start the command interpreter to run " +
               quoted(reader.viewer_command),
           system.last_error());
    return kExitFailure;
  }
  if (viewer_status != 0) {
    // The user saw nothing, or not all: say where the document is.
    report(system, "the viewer " + quoted(reader.viewer_command) +
                       " ended with status " + std::to_string(viewer_status) +
                       "; the document is in " + quoted(output_name));
    return kExitTrouble;
  }
  return shown;
}
