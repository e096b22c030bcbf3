/*
 * Builds the help, version and banner texts as whole strings out of constant tables of lines.
 * print_usage is the one function here that writes; the public others return their text for the
 * caller to print. help_text starts from usage_text, so a change to the usage table shows both in
 * a start without arguments and in the full help.
 */
#include "run/usage.h"

#include <string>

#include "common/version.h"

namespace {

const char kLicenceLine[] =
    "Copyright (c) the Mervale authors; released under the MIT licence";

// The entries carry no line end, since usage_text adds one to each. Where two literals stand with
// no comma between them, as in the first entry, they join into one printed line, so a comma lost
// between entries would silently merge two lines.
const char* const kUsageLines[] = {
    "Use:  Mervale [-u | -m | -t] [-h | -n] [-o dest | -d dir] [-e ext] "
    "filename",
    "Desc:",
    "      Read a form in 'application/x-www-form-urlencoded' format and",
    "      create a temporary file (optionally from a template), that is",
    "      viewed through an external application.",
    "      Field 'Form_Name' from data file is used to determine which",
    "      template must be used (file in the same directory as Mervale",
    "      with '.mvt' extension) and which reader to use (file with",
    "      '.mvr' extension). If no template is specified, a standard",
    "      layout name=value is used and the file is created as a Dos",
    "      text file (-t), Unix text file (parameter -u) or Macintosh text",
    "      file (parameter -m); the file is in HTML if parameter -h is",
    "      specified (default: -n, no HTML filtering). If no reader file is "
    "found,",
    "      the reader in default.mvr is used. To read form data received",
    "      by e-mail you must configure Mervale as helper in your browser",
    "      for type 'application' and subtype 'x-www-form-urlencoded' and",
    "      create a template file and viewer file for each form that you",
    "      want specially formatted. To permanently save formatted data to",
    "      a certain file, use '-o' or '-d' (reader is not invoked).",
    "      If -e is not specified, output extension is '.txt' or '.htm'.",
};

// The options that came after the usage text, with what each does.
const char* const kAddedOptionLines[] = {
    "  -j         a JSON document (one line) instead of text or HTML",
    "  -c         a CSV document: a header row of the names, a row of values",
    "  -a log     append the document to the file log; no viewer",
    "  -          as filename: read the form from standard input",
    "  -o -       write the document to standard output; no viewer",
    "  --help     this text, with the places this copy uses",
    "  --version  the program's version and licence",
};

// A directory as the help shows it.
std::string shown_directory(const std::string& dir) {
  // An empty name would print as a bare indent, so it is spelled out.
  return dir.empty() ? std::string("the current directory") : dir;
}

}  // namespace

std::string version_text() {
  std::string text(kProgramVersion);
  text += '\n';
  text += kLicenceLine;
  text += '\n';
  return text;
}

std::string usage_text() {
  std::string text(kProgramVersion);
  text += " - turns web-form submissions into readable documents\n";
  text += kLicenceLine;
  text += '\n';
  for (const char* line : kUsageLines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string help_text(const std::vector<std::string>& search_dirs,
                      const std::optional<std::string>& document_dir) {
  std::string text = usage_text();
  text += "\nAlso:\n";
  for (const char* line : kAddedOptionLines) {
    text += line;
    text += '\n';
  }
  text +=
      "\nReader files (.mvr) and templates (.mvt) are looked for in, in "
      "this order:\n";
  // The directories keep the order given, which is the order of the search; a repeated one is
  // shown again.
  for (const std::string& dir : search_dirs) {
    text += "  " + shown_directory(dir) + "\n";
  }
  text += "The default document (formdata.txt, .htm, .json or .csv) goes to:\n";
  // This tests presence, not emptiness: a present but empty directory prints as "the current
  // directory", and only an absent one gives the "nowhere" line. The additions bind tighter than
  // the conditional, so each branch brings its own line end.
  text += document_dir ? "  " + shown_directory(*document_dir) + "\n"
                       : std::string(
                             "  nowhere: HOME is not an absolute "
                             "path, so there is no cache directory\n");
  return text;
}

bool print_usage(int word_count, platform::Platform& system) {
  // The count includes the program's own path, so a single file name already makes it 2; a count
  // of 0 is not taken for a bare start either.
  if (word_count != 1) return false;
  system.write_stderr(usage_text());
  return true;
}
