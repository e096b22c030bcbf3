#include "run/driver.h"

#include <optional>
#include <string>

#include "common/paths.h"
#include "formdata/form_data.h"
#include "output/document.h"
#include "output/output_stream.h"
#include "output/template.h"
#include "platform/platform.h"
#include "run/options.h"
#include "run/reader_resolution.h"
#include "run/run_settings.h"
#include "run/usage.h"

namespace {

// How often a -d run looks for another free name when the one it picked
// was taken by someone else before the file could be created.
constexpr int kUniqueNameTries = 100;

// Reads the data file into `data` and parses it into `table`. Returns the
// message for the error document when there is no data to show.
std::optional<std::string> load_form_data(const RunSettings& settings,
                                          std::string& data,
                                          FieldTable& table) {
  if (!settings.data_file_name) return std::string("Data file not specified.");
  platform::FileHandle file =
      platform::open_for_reading(*settings.data_file_name);
  if (file == platform::kNoFile)
    return std::string("Could not open data file.");
  bool read = platform::read_to_end(file, data);
  platform::close_file(file);
  if (!read) return std::string("Could not open data file.");
  parse_form_data(data, table);
  return std::nullopt;
}

// The form name, used only as a plain file name in the program directory:
// a value that could name another directory counts as no form name.
std::optional<std::string> form_name_of(const FieldTable& table) {
  if (table.form_name_index < 0) return std::nullopt;
  const FormField& field = table.fields[table.form_name_index];
  std::string name(field.value.value_or(std::string_view()));
  if (name.find_first_of("\\/:") != std::string::npos) return std::nullopt;
  return name;
}

std::string default_output_name(const std::string& program_directory,
                                const RunSettings& settings) {
  std::string ext = settings.output_ext
                        ? *settings.output_ext
                        : (settings.html_mode ? ".htm" : ".txt");
  return compose_path(program_directory, "formdata", ext);
}

// Creates the output file. A name from -d is created exclusively, so that
// no existing file is ever truncated; if one of that name appeared since
// the name was picked, the next free name is taken.
bool open_output(RunSettings& settings, OutputStream& out) {
  platform::FileHandle file = platform::kNoFile;
  if (!settings.unique_pattern) {
    if (platform::create_for_writing(*settings.output_name,
                                     platform::CreateMode::kTruncate, file) !=
        platform::CreateResult::kCreated) {
      return false;
    }
    out = output_to_file(file);
    return true;
  }
  for (int tries = 0; tries < kUniqueNameTries; ++tries) {
    switch (platform::create_for_writing(
        *settings.output_name, platform::CreateMode::kExclusive, file)) {
      case platform::CreateResult::kCreated:
        out = output_to_file(file);
        return true;
      case platform::CreateResult::kFailed:
        return false;
      case platform::CreateResult::kExists: {
        std::string next = platform::unique_name(*settings.unique_pattern);
        if (next.empty()) return false;
        settings.output_name = next;
        break;
      }
    }
  }
  return false;
}

// Writes the document and closes the output: the error document when there
// is no data to show, else the form's template when it opens, else the
// default layout. Returns false when the document did not reach the file.
bool write_document(const std::string& program_directory,
                    const std::optional<std::string>& form_name,
                    const FieldTable& table,
                    const std::optional<std::string>& error_message,
                    const RunSettings& settings, OutputStream& out,
                    std::ostream& err) {
  if (error_message) {
    return write_error_document(out, settings, *error_message);
  }
  bool templated = false;
  if (form_name) {
    const std::string template_name =
        compose_path(program_directory, *form_name, ".mvt");
    platform::FileHandle template_file =
        platform::open_for_reading(template_name);
    if (template_file != platform::kNoFile) {
      TemplateResult result =
          apply_template(template_file, table, settings, out);
      templated = result == TemplateResult::kWritten;
      if (result == TemplateResult::kTooLarge) {
        err << "Mervale: template \"" << template_name
            << "\" would give too large a document; the fields are listed "
               "instead.\n";
        err.flush();
      }
    }
  }
  if (!templated) write_default_layout(out, settings, table);
  return close_output(out);
}

int report_unwritten(std::ostream& err, const std::string& output_name) {
  err << "Mervale: could not write output file \"" << output_name << "\".\n";
  err.flush();
  return kExitFailure;
}

}  // namespace

int run_mervale(const std::vector<std::string_view>& words, std::ostream& err) {
  if (print_usage(static_cast<int>(words.size()), err)) return kExitOk;

  const std::string program_directory =
      program_directory_of(platform::program_path(words.at(0)));
  RunSettings settings;
  walk_options(settings, {words.begin() + 1, words.end()}, err);

  std::string data;
  FieldTable table;
  std::optional<std::string> error_message =
      load_form_data(settings, data, table);
  std::optional<std::string> form_name;
  if (!error_message) form_name = form_name_of(table);

  ReaderChoice reader =
      resolve_reader(program_directory, form_name, settings, err);
  if (!reader.found) return kExitOk;

  if (!settings.output_name) {
    settings.output_name = default_output_name(program_directory, settings);
  }
  OutputStream out;
  if (!open_output(settings, out)) {
    return report_unwritten(err, *settings.output_name);
  }

  const bool written = write_document(program_directory, form_name, table,
                                      error_message, settings, out, err);
  if (!written) return report_unwritten(err, *settings.output_name);
  if (!settings.launch_viewer) return kExitOk;

  if (reader.viewer_command.empty()) {
    err << "Mervale: no viewer command given; the document is in \""
        << *settings.output_name << "\".\n";
    err.flush();
    return kExitOk;
  }
  return start_viewer(reader.viewer_command, *settings.output_name) == 0
             ? kExitOk
             : kExitFailure;
}
