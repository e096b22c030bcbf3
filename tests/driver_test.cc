// Whole runs in process, on a file system in memory, so that the faults a
// real system gives only rarely are ordinary rows of a table.
#include "run/driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/version.h"
#include "fake_platform.h"
#include "run/config_dirs.h"
#include "run/usage.h"
#include "test_files.h"

namespace {

// Each test builds an in-memory machine, bends it with fault switches, file contents or hooks,
// makes a whole run through `run`, then reads the results back from the same fake: exit status,
// standard error, files, modes and viewer commands. The larger tests are tables whose rows carry a
// small setup function and the expected outcome, so a new case is usually a new row. The state of
// a fake lasts from one run to the next, so tests that run twice on one machine clear or restore
// what the earlier run left. Documents are expected with CR LF line ends unless the run gives -u.
const char kPlainAB[] =
    "Form results\r\n\r\na: 1\r\nb: 2\r\n\r\nConverted by " MERVALE_VERSION_TEXT
    "\r\n";
// The error document expected when the data file can't be opened or can't be read to its end: no
// part of a half-read form is shown in it.
const char kNoData[] =
    "Error!\r\n\r\nCould not open data file.\r\nConverted "
    "by " MERVALE_VERSION_TEXT "\r\n";

// A program directory /prog with a default.mvr naming `view`, and the form
// data in /in/form.dat.
FakePlatform standard_machine() {
  FakePlatform fake;
  // /out starts empty, so the first name -d finds free there is formAA.AAA, and a file count taken
  // before a run shows whether the run made anything.
  fake.directories = {"/prog", "/in", "/out"};
  fake.files["/prog/default.mvr"] = "READER: view\n";
  fake.files["/in/form.dat"] = "a=1&b=2";
  return fake;
}

// Puts the program's name in front, as in a real command line, so the options begin at the second
// word. The words are views: the strings behind `args` must live until the run returns, which
// string literals do.
int run(FakePlatform& fake, const std::vector<std::string_view>& args) {
  std::vector<std::string_view> words = {"mervale"};
  words.insert(words.end(), args.begin(), args.end());
  return run_mervale(words, fake);
}

// A row of the two message tables. `fault` is a plain function pointer, so its lambda can't
// capture anything; whatever it needs must be a constant or come from the fake. The expected `err`
// is the whole of standard error, so a row with two messages lists both, in order. `commands` is
// likewise the complete list, and {} says that no viewer was started.
struct FaultCase {
  std::string label;
  void (*fault)(FakePlatform&);
  std::vector<std::string_view> args;
  int status;
  std::string err;
  std::string document_path;  // "" when no document must be there
  std::string document;
  std::vector<std::string> commands;
};

TEST(RunMervale, FaultsOfTheSystemGiveTheirStatusAndMessage) {
  // The part shared by the rows in which the default document fails; each adds the system's
  // reason. Rows that use -o spell out the message, since it names their own file.
  const std::string unwritten =
      "Mervale: could not write output file \"/prog/formdata.txt\": ";
  // Status 1 stands here for a run whose data, directory or reader file was at fault, and 255 for
  // one that could not write its document, was refused the output file or could not start the
  // command interpreter.
  const FaultCase cases[] = {
      {"no fault",
       [](FakePlatform&) {},
       {"/in/form.dat"},
       0,
       "",
       "/prog/formdata.txt",
       kPlainAB,
       {"view '/prog/formdata.txt'"}},
      {"read error half-way through the data file",
       [](FakePlatform& f) {
         // 10,000 bytes with the read failing after 5,000: half of the form is there to be listed,
         // yet the error document is expected, not a shortened listing.
         f.files["/in/form.dat"] = std::string(10000, 'x');
         f.read_fails_path = "/in/form.dat";
         f.read_fails_after = 5000;
       },
       {"/in/form.dat"},
       1,
       "Mervale: could not read data file \"/in/form.dat\": Input/output "
       "error.\n",
       "/prog/formdata.txt",
       kNoData,
       {"view '/prog/formdata.txt'"}},
      {"read error of the mapped data file, saved with -o",
       [](FakePlatform& f) {
         f.files["/in/form.dat"] = std::string(10000, 'x');
         // The hook gets the path of the file just mapped and must test it: without the test a
         // mapped reader file would be given the fault as well. The failure begins at byte 4,096
         // of 10,000, so the start of the data still reads well.
         f.when_mapped = [](FakePlatform& f, const std::string& path) {
           if (path == "/in/form.dat") f.fail_mapped(path, 4096);
         };
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       1,
       "Mervale: could not read data file \"/in/form.dat\": Input/output "
       "error.\n",
       "/out/o.txt",
       kNoData,
       {}},
      {"read error of the data file under the pass that writes the document",
       [](FakePlatform& f) {
         // Acts at the moment the output is opened, when the data has already been scanned, so the
         // fault meets the second pass. Of "a=1&b=2" just "a=" stays readable, and what was begun
         // of the listing must give way to the error document.
         f.when_output_opens = [](FakePlatform& f) {
           f.fail_mapped("/in/form.dat", 2);
         };
       },
       {"/in/form.dat"},
       1,
       "Mervale: could not read data file \"/in/form.dat\": Input/output "
       "error.\n",
       "/prog/formdata.txt",
       kNoData,
       {"view '/prog/formdata.txt'"}},
      {"data file cut short before the scan",
       [](FakePlatform& f) {
         // Cut to 12 bytes, the data is "a=1&b=2&c=34": the third value loses its last two digits
         // and the field d is gone. A file that has become shorter is no error, so the run lists
         // what is left and ends with 0.
         f.files["/in/form.dat"] = "a=1&b=2&c=3456&d=4";
         f.when_mapped = [](FakePlatform& f, const std::string& path) {
           if (path == "/in/form.dat") f.cut_mapped(path, 12);
         };
       },
       {"/in/form.dat"},
       0,
       "",
       "/prog/formdata.txt",
       "Form results\r\n\r\na: 1\r\nb: 2\r\nc: 34\r\n\r\nConverted "
       "by " MERVALE_VERSION_TEXT "\r\n",
       {"view '/prog/formdata.txt'"}},
      {"data file cut short under the pass that writes the document",
       [](FakePlatform& f) {
         f.files["/in/form.dat"] = "a=1&b=2&c=3456&d=4";
         // The same cut, but after the scan has seen all 18 bytes. The document must equal that of
         // the row above, so nothing the scan learned about the bytes past the cut may show in it.
         f.when_output_opens = [](FakePlatform& f) {
           f.cut_mapped("/in/form.dat", 12);
         };
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       0,
       "",
       "/out/o.txt",
       "Form results\r\n\r\na: 1\r\nb: 2\r\nc: 34\r\n\r\nConverted "
       "by " MERVALE_VERSION_TEXT "\r\n",
       {}},
      {"failing close",
       [](FakePlatform& f) { f.close_fails = true; },
       {"/in/form.dat"},
       255,
       unwritten + "Input/output error.\n",
       "",
       "",
       {}},
      {"disk full part-way through the document",
       [](FakePlatform& f) { f.disk_space = 20; },
       {"/in/form.dat"},
       255,
       unwritten + "No space left on device.\n",
       "",
       "",
       {}},
      {"disk full, saved with -o",
       [](FakePlatform& f) { f.disk_space = 20; },
       {"-o", "/out/keep.txt", "/in/form.dat"},
       255,
       "Mervale: could not write output file \"/out/keep.txt\": No space left "
       "on device.\n",
       "",
       "",
       {}},
      {"no command interpreter",
       [](FakePlatform& f) { f.shell_missing = true; },
       {"/in/form.dat"},
       255,
       "Mervale: could not start the command interpreter to run \"view\": No "
       "such file or directory.\n",
       "/prog/formdata.txt",
       kPlainAB,
       {}},
      {"-d: the first free name",
       [](FakePlatform&) {},
       {"-d", "/out", "/in/form.dat"},
       0,
       "",
       "/out/formAA.AAA",
       kPlainAB,
       {}},
      {"-d: a name taken before the run",
       [](FakePlatform& f) { f.files["/out/formAA.AAA"] = "old"; },
       {"-d", "/out/", "/in/form.dat"},
       0,
       "",
       "/out/formAA.AAB",
       kPlainAB,
       {}},
      {"-d: the exclusive create loses a race",
       [](FakePlatform& f) { f.lost_races = 2; },
       {"-d", "/out", "/in/form.dat"},
       0,
       "",
       "/out/formAA.AAC",
       kPlainAB,
       {}},
      {"-d into a missing directory",
       [](FakePlatform&) {},
       {"-d", "/nowhere", "/in/form.dat"},
       1,
       "Mervale: directory \"/nowhere\" does not exist.\n",
       "",
       "",
       {}},
      {"-o through a link another user planted in a shared directory",
       [](FakePlatform& f) {
         // The name has contents, is special (a link) and is planted by another user. The run must
         // refuse before it writes: the old contents are expected back unchanged, where an
         // ordinary link named with -o would be written in place.
         f.files["/out/o.txt"] = "someone else's";
         f.specials.insert("/out/o.txt");
         f.planted.insert("/out/o.txt");
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       255,
       "Mervale: refusing to write through \"/out/o.txt\", which another "
       "user owns in a shared directory.\n",
       "/out/o.txt",
       "someone else's",
       {}},
      {"-a through a link another user planted in a shared directory",
       [](FakePlatform& f) {
         // Appending has to make the same check as -o does, although it replaces nothing: one line
         // added through the link would already change the other user's file.
         f.files["/out/o.csv"] = "someone else's";
         f.specials.insert("/out/o.csv");
         f.planted.insert("/out/o.csv");
       },
       {"-c", "-a", "/out/o.csv", "/in/form.dat"},
       255,
       "Mervale: refusing to write through \"/out/o.csv\", which another "
       "user owns in a shared directory.\n",
       "/out/o.csv",
       "someone else's",
       {}},
      {"a reader file that fails to read counts as none",
       [](FakePlatform& f) {
         // The read breaks off after "# th", well before the READER line. The file is then passed
         // over as a whole, so the search goes on and ends in the second message, which names the
         // places looked in.
         f.files["/prog/default.mvr"] = "# the viewer\nREADER: view\n";
         f.read_fails_path = "/prog/default.mvr";
         f.read_fails_after = 4;
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       1,
       "Mervale: could not read reader file \"/prog/default.mvr\": "
       "Input/output error.\nMervale: no reader file found (looked for "
       "\"/prog/default.mvr\" or \"" +
           std::string(kSystemConfigDir) +
           "/default.mvr\"); no document written.\n",
       "",
       "",
       {}},
      {"control bytes and line breaks of a name in a message",
       [](FakePlatform&) {},
       {"-d", "/out/x\ny\x1b[2J\r", "/in/form.dat"},
       1,
       "Mervale: directory \"/out/x^Jy^[[2J^M\" does not exist.\n",
       "",
       "",
       {}},
  };
  // The machine is made anew for each row, and the fault is applied after the standard files are
  // there, so that it can overwrite them.
  for (const FaultCase& c : cases) {
    FakePlatform fake = standard_machine();
    c.fault(fake);
    EXPECT_EQ(run(fake, c.args), c.status) << c.label;
    EXPECT_EQ(fake.err, c.err) << c.label;
    // Indexing adds an empty entry for a name that isn't there, so a document that was not written
    // shows up as a mismatch. Rows with an empty path leave the files unchecked here.
    if (!c.document_path.empty()) {
      EXPECT_EQ(visible(fake.files[c.document_path]), visible(c.document))
          << c.label;
    }
    EXPECT_EQ(fake.commands, c.commands) << c.label;
    // Checked for failing rows too: a run that gives up early must still close what it opened and
    // leave no half-made output behind.
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
    EXPECT_TRUE(fake.unfinished.empty()) << c.label;
  }
}

// A document written to a FIFO or a device has gone to its reader as it was
// written: a data file cut short or failing under that pass never makes a
// second document follow the first.
TEST(RunMervale, ADocumentPassedOnIsNeverFollowedByASecond) {
  // What a cut at 12 bytes leaves of "a=1&b=2&c=3456&d=4": the field c with the value 34, and no
  // d.
  const std::string listed =
      "Form results\r\n\r\na: 1\r\nb: 2\r\nc: 34\r\n\r\nConverted "
      "by " MERVALE_VERSION_TEXT "\r\n";
  {
    FakePlatform fake = standard_machine();
    fake.files["/in/form.dat"] = "a=1&b=2&c=3456&d=4";
    // Being special, the output is written in place. No temporary file stands between the run and
    // the reader, so a document once begun can't be taken back and written anew.
    fake.specials = {"/out/fifo"};
    fake.when_output_opens = [](FakePlatform& f) {
      f.cut_mapped("/in/form.dat", 12);
    };
    EXPECT_EQ(run(fake, {"-o", "/out/fifo", "/in/form.dat"}), 0);
    EXPECT_EQ(visible(fake.files["/out/fifo"]), visible(listed));
    EXPECT_EQ(fake.err, "");
  }
  {
    FakePlatform fake = standard_machine();
    fake.files["/in/form.dat"] = "a=1&b=2&c=3456&d=4";
    fake.specials = {"/out/fifo"};
    fake.when_output_opens = [](FakePlatform& f) {
      // Unlike a cut, a failing read gives status 1 and a message. The message on standard error
      // is then the one sign of the fault, since the error document may not follow what was
      // already sent.
      f.fail_mapped("/in/form.dat", 12);
    };
    EXPECT_EQ(run(fake, {"-o", "/out/fifo", "/in/form.dat"}), 1);
    const std::string& sent = fake.files["/out/fifo"];
    EXPECT_EQ(sent.find("Error!"), std::string::npos) << visible(sent);
    // The first and the last place of the title are the same when it occurs once. They are also
    // equal when it does not occur, so this line limits the listing to one and does not demand
    // that it was begun.
    EXPECT_EQ(sent.find("Form results"), sent.rfind("Form results"));
    EXPECT_EQ(fake.err,
              "Mervale: could not read data file \"/in/form.dat\": "
              "Input/output error.\n");
  }
}

// Every message and exit status a user or a script meets, byte for byte.
TEST(RunMervale, SaysWhatWentWrongAndExitsAccordingly) {
  const std::string system_dir = std::string(kSystemConfigDir) + "/";
  // The first row gives -u and then -t and still expects these CR LF line ends.
  const std::string no_data_named =
      "Error!\r\n\r\nData file not specified.\r\nConverted "
      "by " MERVALE_VERSION_TEXT "\r\n";
  // A run without a data file name or without a READER line ends with 0 when the viewer was to
  // show the document, and with 1 when it was to be saved with -o or -d. The message is printed
  // either way, so a script that saves documents can rely on the status, while one that starts the
  // viewer has to look at standard error.
  const FaultCase cases[] = {
      {"no data file named, shown in the viewer",
       [](FakePlatform&) {},
       {"-u", "-t"},
       0,
       "Mervale: no data file named.\n",
       "/prog/formdata.txt",
       no_data_named,
       {"view '/prog/formdata.txt'"}},
      {"no data file named, saved",
       [](FakePlatform&) {},
       {"-o", "/out/x.txt"},
       1,
       "Mervale: no data file named.\n",
       "/out/x.txt",
       no_data_named,
       {}},
      {"a missing data file, saved with -d",
       [](FakePlatform&) {},
       {"-d", "/out", "/in/missing.dat"},
       1,
       "Mervale: could not open data file \"/in/missing.dat\": No such file "
       "or directory.\n",
       "/out/formAA.AAA",
       kNoData,
       {}},
      {"-d as the last word: the current directory",
       [](FakePlatform&) {},
       {"-d"},
       1,
       "Mervale: no data file named.\n",
       "formAA.AAA",
       no_data_named,
       {}},
      {"-d \"\": the current directory",
       [](FakePlatform&) {},
       {"-d", "", "/in/form.dat"},
       0,
       "",
       "formAA.AAA",
       kPlainAB,
       {}},
      {"an unknown option ends its line",
       [](FakePlatform&) {},
       {"-x", "-y", "/in/form.dat"},
       0,
       "Mervale: unknown parameter \"-x\" ignored.\n"
       "Mervale: unknown parameter \"-y\" ignored.\n",
       "/prog/formdata.txt",
       kPlainAB,
       {"view '/prog/formdata.txt'"}},
      {"a READER line mistyped",
       [](FakePlatform& f) { f.files["/prog/default.mvr"] = "reader: less\n"; },
       {"/in/form.dat"},
       0,
       "Mervale: no READER line in \"/prog/default.mvr\"; no document "
       "written.\n",
       "",
       "",
       {}},
      {"no READER line, saved",
       [](FakePlatform& f) { f.files["/prog/default.mvr"] = " READER: x\n"; },
       {"-o", "/out/x.txt", "/in/form.dat"},
       1,
       "Mervale: no READER line in \"/prog/default.mvr\"; no document "
       "written.\n",
       "",
       "",
       {}},
      {"neither reader file has READER",
       [](FakePlatform& f) {
         // The form's name leads to order.mvr first and default.mvr second. Both exist and neither
         // names a viewer, so the message has to list both, in the order they were tried.
         f.files["/in/form.dat"] = "Form_Name=order";
         f.files["/prog/order.mvr"] = "FORCEPAR: -h\n";
         f.files["/prog/default.mvr"] = "FORCEPAR: -u\n";
       },
       {"/in/form.dat"},
       0,
       "Mervale: no READER line in \"/prog/order.mvr\" or "
       "\"/prog/default.mvr\"; no document written.\n",
       "",
       "",
       {}},
      {"no reader file at all",
       [](FakePlatform& f) {
         // With a form name there are two reader file names, each looked for in two directories:
         // four places in the message. HOME isn't set on this machine, so no directory of the
         // user's is among them.
         f.files.erase("/prog/default.mvr");
         f.files["/in/form.dat"] = "Form_Name=order";
       },
       {"-d", "/out", "/in/form.dat"},
       1,
       // Every place, for each name in turn.
       "Mervale: no reader file found (looked for \"/prog/order.mvr\", \"" +
           system_dir + "order.mvr\", \"/prog/default.mvr\" or \"" +
           system_dir + "default.mvr\"); no document written.\n",
       "",
       "",
       {}},
      {"a bare -o",
       [](FakePlatform&) {},
       {"-u", "-o"},
       1,
       "Mervale: option -o needs a file name.\n",
       "",
       "",
       {}},
      {"-o with an empty name",
       [](FakePlatform&) {},
       {"-o", "", "/in/form.dat"},
       1,
       "Mervale: option -o needs a file name.\n",
       "",
       "",
       {}},
      {"-d naming a missing directory",
       [](FakePlatform&) {},
       {"-d", "/nowhere/", "/in/form.dat"},
       1,
       "Mervale: directory \"/nowhere/\" does not exist.\n",
       "",
       "",
       {}},
      {"-d naming a file",
       [](FakePlatform&) {},
       {"-d", "/in/form.dat/", "/in/form.dat"},
       1,
       "Mervale: \"/in/form.dat/\" is not a directory.\n",
       "",
       "",
       {}},
      {"-d forced by the reader file, to a missing directory",
       [](FakePlatform& f) {
         // The option comes from the reader file and not from the command line, yet the directory
         // is checked and reported just as if the user had typed it.
         f.files["/prog/default.mvr"] = "READER: view\nFORCEPAR: -d /gone\n";
       },
       {"/in/form.dat"},
       1,
       "Mervale: directory \"/gone\" does not exist.\n",
       "",
       "",
       {}},
      {"a viewer that fails",
       [](FakePlatform& f) { f.command_status = 3; },
       {"/in/form.dat"},
       1,
       "Mervale: the viewer \"view\" ended with status 3; the document is in "
       "\"/prog/formdata.txt\".\n",
       "/prog/formdata.txt",
       kPlainAB,
       {"view '/prog/formdata.txt'"}},
      {"a viewer the shell can't find",
       [](FakePlatform& f) { f.command_status = 127; },
       {"/in/form.dat"},
       1,
       "Mervale: the viewer \"view\" ended with status 127; the document is "
       "in \"/prog/formdata.txt\".\n",
       "/prog/formdata.txt",
       kPlainAB,
       {"view '/prog/formdata.txt'"}},
      {"an empty viewer command",
       [](FakePlatform& f) { f.files["/prog/default.mvr"] = "READER:\n"; },
       {"/in/form.dat"},
       0,
       "Mervale: no viewer command given; the document is in "
       "\"/prog/formdata.txt\".\n",
       "/prog/formdata.txt",
       kPlainAB,
       {}},
  };
  for (const FaultCase& c : cases) {
    FakePlatform fake = standard_machine();
    c.fault(fake);
    // Counted after the fault, because several faults add or erase files themselves.
    const std::size_t files_before = fake.files.size();
    EXPECT_EQ(run(fake, c.args), c.status) << c.label;
    EXPECT_EQ(fake.err, c.err) << c.label;
    // Messages belong on standard error alone. Standard output can carry the document (-o -), so a
    // stray message there would end up in it.
    EXPECT_EQ(fake.out, "") << c.label;
    if (!c.document_path.empty()) {
      EXPECT_EQ(visible(fake.files[c.document_path]), visible(c.document))
          << c.label;
    } else {
      // This branch must not index `files` by name first, since that would add an entry and upset
      // the count.
      EXPECT_EQ(fake.files.size(), files_before) << c.label << ": a file made";
    }
    EXPECT_EQ(fake.commands, c.commands) << c.label;
  }
}

// The word stands between another option and a data file that exists, so the run must notice it
// and drop the work it would otherwise do: no document, no viewer and no message.
TEST(RunMervale, HelpAndVersionPrintOnStandardOutputAndDoNothingElse) {
  for (std::string_view word : {"--help", "--version"}) {
    FakePlatform fake = standard_machine();
    const auto files = fake.files;
    EXPECT_EQ(run(fake, {"-u", word, "/in/form.dat"}), 0) << word;
    EXPECT_EQ(fake.err, "") << word;
    EXPECT_EQ(fake.files, files) << word;
    EXPECT_TRUE(fake.commands.empty()) << word;
    if (word == "--version") {
      EXPECT_EQ(fake.out, MERVALE_VERSION_TEXT
                "\nCopyright (c) the Mervale authors; released under the MIT "
                "licence\n");
    } else {
      // The 12 characters are the version text and the space after it, so the text must have 11
      // characters. If a new version makes it longer or shorter, this number has to change with
      // it.
      EXPECT_EQ(fake.out.substr(0, 12), MERVALE_VERSION_TEXT " ");
      EXPECT_NE(fake.out.find("\nUse:  Mervale [-u | -m | -t]"),
                std::string::npos);
    }
  }
}

// --help names the places this copy really uses: the directories in the
// order they are searched, and where the default document goes, which the
// reader file that names the viewer decides.
TEST(RunMervale, HelpNamesTheDirectoriesSearchedAndTheDocumentsPlace) {
  // The usage text shows directories with a slash at their end, hence the slash added here; the
  // same string also serves below as the front part of a file's path.
  const std::string system_dir = std::string(kSystemConfigDir) + "/";
  // The expected text stops before the document's directory, because that is the one line in which
  // the two runs below differ. The user's and the system's directories are listed although neither
  // was set up on the fake: the text names where the program looks, not what exists.
  const std::string places =
      "\nAlso:\n"
      "  -j         a JSON document (one line) instead of text or HTML\n"
      "  -c         a CSV document: a header row of the names, a row of "
      "values\n"
      "  -a log     append the document to the file log; no viewer\n"
      "  -          as filename: read the form from standard input\n"
      "  -o -       write the document to standard output; no viewer\n"
      "  --help     this text, with the places this copy uses\n"
      "  --version  the program's version and licence\n"
      "\nReader files (.mvr) and templates (.mvt) are looked for in, in this "
      "order:\n"
      "  /prog/\n"
      "  /home/u/.config/mervale/\n"
      "  " +
      system_dir +
      "\n"
      "The default document (formdata.txt, .htm, .json or .csv) goes "
      "to:\n";
  FakePlatform fake = standard_machine();
  // Without HOME the user's directory would have no place in the list.
  fake.environment["HOME"] = "/home/u";
  EXPECT_EQ(run(fake, {"--help"}), 0);
  EXPECT_EQ(fake.out, usage_text() + places + "  /prog/\n");
  // Installed: the viewer is named elsewhere, the document goes to the
  // user's cache.
  fake = standard_machine();
  // Assigning a new machine resets the environment as well, so HOME must be set again.
  fake.environment["HOME"] = "/home/u";
  fake.files.erase("/prog/default.mvr");
  // The file that names the viewer now lies in the system's directory. That alone moves the
  // default document from /prog/ to the cache; /prog itself would still take new files.
  fake.files[system_dir + "default.mvr"] = "READER: view\n";
  EXPECT_EQ(run(fake, {"--help"}), 0);
  EXPECT_EQ(fake.out, usage_text() + places + "  /home/u/.cache/mervale/\n");
  EXPECT_EQ(fake.err, "");
  EXPECT_TRUE(fake.commands.empty());
}

TEST(RunMervale, ALineBreakEndingTheDataIsNotPartOfTheLastValue) {
  FakePlatform fake = standard_machine();
  // Two line breaks of different kinds: the encoded %0A belongs to the value of b and stays, while
  // the raw CR LF after the 3 ends the file and is dropped. With the template "[b][c]" this gives
  // "[2", a line feed, "][3]". The line feed is kept as it is, although listings of this run would
  // end their lines with CR LF.
  fake.files["/in/form.dat"] = "Form_Name=order&b=2%0A&c=3\r\n";
  fake.files["/prog/order.mvt"] = "[b][c]";
  EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(fake.files["/out/o.txt"], "[2\n][3]");
}

TEST(RunMervale, ALargeListingHasItsSpaceSetAsideAndTheRestGivenBack) {
  // Space is set aside for the listing of a large form in the new file it
  // goes to, and given back at the close, when the run succeeds and when
  // it fails; a small form, or a template's document, gets none.
  const std::string large = "a=1&big=" + std::string(5u << 20, 'x');
  // `reserved` tells whether space must have been set aside at some time during the run; that none
  // is still held at the end is checked for all rows alike.
  struct Case {
    std::string label;
    std::string data;
    void (*fault)(FakePlatform&);
    bool reserved;
  };
  const Case cases[] = {
      {"large form", large, [](FakePlatform&) {}, true},
      {"large form, disk full", large,
       [](FakePlatform& f) { f.disk_space = 1000; }, true},
      {"small form", "a=1&b=2", [](FakePlatform&) {}, false},
      {"large form with a template", "Form_Name=order&" + large,
       [](FakePlatform& f) { f.files["/prog/order.mvt"] = "a is a"; }, false},
  };
  for (const Case& c : cases) {
    FakePlatform fake = standard_machine();
    // The fake does this only when asked, so tests without this line see no reservations.
    fake.reserves_space = true;
    // Just the row with a template names the form "order" and reads this file; the other rows take
    // their viewer from default.mvr.
    fake.files["/prog/order.mvr"] = "READER: view\n";
    fake.files["/in/form.dat"] = c.data;
    c.fault(fake);
    const int status = run(fake, {"-o", "/out/doc.txt", "/in/form.dat"});
    // `reserved` is what is still held, `reservations` the record of what was ever asked for. The
    // first must be empty after a full disk too, or a failed run would keep megabytes it never
    // used.
    EXPECT_TRUE(fake.reserved.empty()) << c.label;
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
    if (!c.reserved) {
      EXPECT_EQ(status, 0) << c.label;
      EXPECT_TRUE(fake.reservations.empty()) << c.label;
      continue;
    }
    // An ASSERT and not an EXPECT, because the next lines index the first element. When it fails
    // it leaves the whole test, so the rows after this one are not run.
    ASSERT_EQ(fake.reservations.size(), 1u) << c.label;
    // The temporary file, about as large as the data.
    EXPECT_NE(fake.reservations[0].first, "/out/doc.txt") << c.label;
    // The size asked for is exactly that of the data, 5,242,888 bytes: the 8 of "a=1&big=" and 5
    // MiB of x.
    EXPECT_EQ(fake.reservations[0].second, c.data.size()) << c.label;
    // The branch is chosen by the label's text, so renaming that row would send it to the branch
    // for failures.
    if (c.label == "large form") {
      EXPECT_EQ(status, 0);
      // Skipping 8 characters of `large` drops "a=1&big=" and leaves the value of big.
      EXPECT_EQ(fake.files["/out/doc.txt"],
                "Form results\r\n\r\na: 1\r\nbig: " + large.substr(8) +
                    "\r\n\r\nConverted by " MERVALE_VERSION_TEXT "\r\n");
    } else {
      EXPECT_EQ(status, 255) << c.label;
      EXPECT_FALSE(fake.files.count("/out/doc.txt")) << c.label;
    }
  }
}

TEST(RunMervale, AFailedDocumentLeavesTheOldFileAndNothingBesideIt) {
  struct Target {
    std::string label;
    std::vector<std::string_view> args;
    std::string name;
  };
  // Four ways to reach a file: two with an old file under the name and two without. Together with
  // the faults below they make 16 runs.
  const Target targets[] = {
      {"default document", {"/in/form.dat"}, "/prog/formdata.txt"},
      {"-o onto a file",
       {"-o", "/out/keep.txt", "/in/form.dat"},
       "/out/keep.txt"},
      {"-o onto nothing",
       {"-o", "/out/new.txt", "/in/form.dat"},
       "/out/new.txt"},
      {"-d", {"-d", "/out", "/in/form.dat"}, "/out/formAA.AAA"},
  };
  struct Fault {
    std::string label;
    void (*fault)(FakePlatform&);
    std::string reason;
  };
  // Twenty bytes hold the title, the blank line after it and "a: 1" (12 + 4 + 4), so that disk
  // fills up inside the listing. The failing replace comes at the very end, when the document is
  // complete but not yet under its name.
  const Fault faults[] = {
      {"disk full after 20 bytes", [](FakePlatform& f) { f.disk_space = 20; },
       "No space left on device"},
      {"disk full before the first byte",
       [](FakePlatform& f) { f.disk_space = 0; }, "No space left on device"},
      {"failing close", [](FakePlatform& f) { f.close_fails = true; },
       "Input/output error"},
      {"failing replace", [](FakePlatform& f) { f.replace_fails = true; },
       "Input/output error"},
  };
  for (const Target& t : targets) {
    for (const Fault& f : faults) {
      const std::string label = t.label + ", " + f.label;
      FakePlatform fake = standard_machine();
      fake.files["/prog/formdata.txt"] = "old default document";
      fake.files["/out/keep.txt"] = "old contents\n";
      fake.modes["/out/keep.txt"] = 0640;
      // Both copies are taken before the run and with the old files in place, so the comparison
      // below covers contents, permissions and the absence of any extra file at once.
      const auto files_before = fake.files;
      const auto modes_before = fake.modes;
      f.fault(fake);
      const int status = run(fake, t.args);
      EXPECT_EQ(fake.open_files(), 0u) << label;
      EXPECT_EQ(fake.commands, std::vector<std::string>{}) << label;
      // Of the 16 combinations one may succeed. A new file named with -o, in contrast, must fail
      // with the replace, so it too gets its name by that step.
      if (status == 0) {
        // A new -d file is never put in place of another: nothing to fail.
        EXPECT_TRUE(t.label == "-d" && f.label == "failing replace") << label;
        continue;
      }
      EXPECT_EQ(status, 255) << label;
      // The message names the file the user asked for, never the temporary one the bytes went to.
      EXPECT_EQ(fake.err, "Mervale: could not write output file \"" + t.name +
                              "\": " + f.reason + ".\n")
          << label;
      // Equal maps mean that the old document is untouched and that no temporary file stayed
      // beside it.
      EXPECT_EQ(fake.files, files_before) << label;
      EXPECT_EQ(fake.modes, modes_before) << label;
    }
  }
}

TEST(RunMervale, TheOutputIsReplacedWholeOrWrittenInPlaceByWhatStandsThere) {
  // `special_after` and `mode_after` tell the two ways of writing apart. A replaced link is gone
  // and a plain file stands in its place; a link written in place is still a link.
  struct Case {
    std::string label;
    void (*setup)(FakePlatform&);
    std::vector<std::string_view> args;
    std::string name;
    int status;
    bool special_after;  // the name still stands for a link, FIFO, ...
    int mode_after;      // 0 for what was there (a link, FIFO, ...)
  };
  // The default document replaces whatever has its name, even a link, while -o follows a link,
  // FIFO or device the user named. A document replaced whole keeps the permissions of an old file
  // and gets 0600 when there was none.
  const Case cases[] = {
      {"default document over a planted link",
       [](FakePlatform& f) { f.specials.insert("/prog/formdata.txt"); },
       {"/in/form.dat"},
       "/prog/formdata.txt",
       0,
       false,
       0600},
      {"default document over an old one",
       [](FakePlatform& f) {
         f.files["/prog/formdata.txt"] = "old";
         f.modes["/prog/formdata.txt"] = 0600;
       },
       {"/in/form.dat"},
       "/prog/formdata.txt",
       0,
       false,
       0600},
      {"-o onto a file keeps its permissions",
       [](FakePlatform& f) {
         f.files["/out/o.txt"] = "old";
         f.modes["/out/o.txt"] = 0640;
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       0,
       false,
       0640},
      {"-o onto nothing",
       [](FakePlatform&) {},
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       0,
       false,
       0600},
      {"-o onto a link, FIFO or device is written in place",
       [](FakePlatform& f) { f.specials.insert("/out/o.txt"); },
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       0,
       true,
       0},
      {"-o onto a file in a directory that takes no new file: in place",
       [](FakePlatform& f) {
         f.files["/out/o.txt"] = "old";
         f.modes["/out/o.txt"] = 0640;
         // A temporary file can't be made in this directory, but the old file itself can be
         // written. The run falls back to that and the file keeps its mode 0640. In the next row
         // there is no old file to fall back to, so the run fails with 255.
         f.refusing_directories = {"/out"};
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       0,
       false,
       0640},
      {"-o onto nothing in a directory that takes no new file",
       [](FakePlatform& f) { f.refusing_directories = {"/out"}; },
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       255,
       false,
       0},
      {"-o onto a file that may not be written",
       [](FakePlatform& f) {
         f.files["/out/o.txt"] = "read only";
         // The directory would take a new file, so a replace could succeed here. A file that may
         // not be written must be respected all the same: the run fails and "read only" stays.
         f.read_only.insert("/out/o.txt");
       },
       {"-o", "/out/o.txt", "/in/form.dat"},
       "/out/o.txt",
       255,
       false,
       0},
  };
  for (const Case& c : cases) {
    FakePlatform fake = standard_machine();
    c.setup(fake);
    // Copied after the setup, so that old files put there by the row count as the state to keep.
    const auto before = fake.files;
    EXPECT_EQ(run(fake, c.args), c.status) << c.label;
    EXPECT_EQ(fake.specials.count(c.name) > 0, c.special_after) << c.label;
    if (c.status == 0) {
      EXPECT_EQ(fake.files[c.name], kPlainAB) << c.label;
      // Looked up with find, so that a name without a mode counts as 0, the value that rows with a
      // link, FIFO or device expect.
      const auto it = fake.modes.find(c.name);
      EXPECT_EQ(it == fake.modes.end() ? 0 : it->second, c.mode_after)
          << c.label;
      // Nothing but the document itself was added or changed.
      auto expected = before;
      expected[c.name] = kPlainAB;
      EXPECT_EQ(fake.files, expected) << c.label;
    } else {
      EXPECT_EQ(fake.files, before) << c.label;
    }
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
  }
}

TEST(RunMervale, ReaderFilesAndTemplatesMustBeRegularFiles) {
  FakePlatform fake = standard_machine();
  fake.files["/in/form.dat"] = "Form_Name=order&a=1";
  // FIFOs (or devices) under the form's reader file and template names;
  // what they hold would be used if they were read.
  for (const char* name : {"/prog/order.mvr", "/prog/order.mvt"}) {
    fake.specials.insert(name);
  }
  // The contents differ from what the run should use, so reading either file would show: in the
  // viewer's command for the first, in the document for the second.
  fake.files["/prog/order.mvr"] = "READER: wrong\n";
  fake.files["/prog/order.mvt"] = "wrong";
  EXPECT_EQ(run(fake, {"-u", "/in/form.dat"}), 0);
  // The fake notes here the opens that could wait for a writer, as opening a FIFO does. Two FIFOs
  // nobody writes to must not hold up the run, so none may be listed.
  EXPECT_EQ(fake.waiting_opens, std::vector<std::string>{});
  EXPECT_EQ(fake.files["/prog/formdata.txt"],
            "Form results\n\nForm_Name: order\na: 1\n\nConverted "
            "by " MERVALE_VERSION_TEXT "\n");
  EXPECT_EQ(fake.commands,
            std::vector<std::string>{"view '/prog/formdata.txt'"});
  // The data file may be a FIFO or a pipe all the same.
  fake.specials.insert("/in/form.dat");
  EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0);
  // For the data file waiting is right, since the form may still be on its way through a pipe.
  EXPECT_EQ(fake.waiting_opens, std::vector<std::string>{"/in/form.dat"});
  EXPECT_EQ(fake.files["/out/o.txt"],
            "Form results\r\n\r\nForm_Name: order\r\na: 1\r\n\r\n"
            "Converted by " MERVALE_VERSION_TEXT "\r\n");
  EXPECT_EQ(fake.open_files(), 0u);

  // Passed over like missing files, they leave the next directory's files
  // to count.
  fake.specials.erase("/in/form.dat");
  fake.environment["HOME"] = "/home/u";
  // /prog still holds the two special files of the same names. They must not end the search, so
  // the user's own reader file and template are found in the next directory.
  fake.files["/home/u/.config/mervale/order.mvr"] = "READER: mine\n";
  fake.files["/home/u/.config/mervale/order.mvt"] = "Mine: a";
  // The first run's viewer command is still recorded and would spoil the comparison below.
  fake.commands.clear();
  EXPECT_EQ(run(fake, {"/in/form.dat"}), 0);
  // The viewer is named in the user's directory this time, so the document goes to the cache and
  // not to /prog.
  const std::string cached = "/home/u/.cache/mervale/formdata.txt";
  EXPECT_EQ(fake.files[cached], "Mine: 1");
  EXPECT_EQ(fake.commands, std::vector<std::string>{"mine '" + cached + "'"});
  // The entry is the one from the second run, as the record is not cleared. The data file is an
  // ordinary file again, so the third run adds nothing.
  EXPECT_EQ(fake.waiting_opens, std::vector<std::string>{"/in/form.dat"});
}

TEST(RunMervale, TheDefaultDocumentInTheCacheIsReplacedWholeToo) {
  // A program directory that refuses new files, as for an install for all
  // users: the document goes to the user's cache directory.
  const std::string cached = "/home/u/.cache/mervale/formdata.txt";
  for (bool disk_full : {false, true}) {
    FakePlatform fake = standard_machine();
    // The viewer is named in /prog, which would normally receive the document; the refusal alone
    // sends it to the cache.
    fake.refusing_directories = {"/prog"};
    fake.environment["HOME"] = "/home/u";
    fake.directories.insert("/home/u");
    fake.directories.insert("/home/u/.cache");
    fake.directories.insert("/home/u/.cache/mervale");
    fake.files[cached] = "old document";
    fake.modes[cached] = 0600;
    const auto before = fake.files;
    // Set after the copy of the files and before the run. Twenty bytes are too few for the
    // document, so the old one must survive.
    if (disk_full) fake.disk_space = 20;
    const int status = run(fake, {"/in/form.dat"});
    EXPECT_EQ(fake.open_files(), 0u);
    if (disk_full) {
      EXPECT_EQ(status, 255);
      EXPECT_EQ(fake.err, "Mervale: could not write output file \"" + cached +
                              "\": No space left on device.\n");
      EXPECT_EQ(fake.files, before);
      EXPECT_EQ(fake.commands, std::vector<std::string>{});
    } else {
      EXPECT_EQ(status, 0);
      auto expected = before;
      expected[cached] = kPlainAB;
      EXPECT_EQ(fake.files, expected);
      EXPECT_EQ(fake.modes[cached], 0600);
      EXPECT_EQ(fake.commands,
                std::vector<std::string>{"view '" + cached + "'"});
    }
  }
}

TEST(RunMervale, OnlyOneLineBreakEndingTheDataIsDropped) {
  FakePlatform fake = standard_machine();
  // Of the two CR LF pairs the last is dropped as the end of the file, and the first stays as part
  // of the value of c. The template shows it unchanged: "[3", CR LF, "]".
  fake.files["/in/form.dat"] = "Form_Name=order&c=3\r\n\r\n";
  fake.files["/prog/order.mvt"] = "[c]";
  EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(visible(fake.files["/out/o.txt"]), visible("[3\r\n]"));
  // Without the template the same data is listed, and there the line break inside the value is
  // shown as the chosen line end and two spaces. So "c: 3" is followed by a line of two spaces,
  // then by the blank line before the closing text.
  fake.files.erase("/prog/order.mvt");
  EXPECT_EQ(run(fake, {"-u", "-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(visible(fake.files["/out/o.txt"]),
            visible("Form results\n\nForm_Name: order\nc: 3\n  \n\nConverted "
                    "by " MERVALE_VERSION_TEXT "\n"));
}

TEST(RunMervale, TheTemplateIsReadThroughThePlatform) {
  FakePlatform fake = standard_machine();
  fake.files["/in/form.dat"] = "Form_Name=order&item=red+shoe";
  fake.files["/prog/order.mvt"] = "You ordered: item.";
  EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0);
  // The plus sign of the data is decoded to a space, and the full stop after the name stays. No
  // closing text is added to a template's document.
  EXPECT_EQ(fake.files["/out/o.txt"], "You ordered: red shoe.");
  // A template that fails to read counts as none: the fields are listed,
  // and the message says why. So it does when the read fails after the
  // file was mapped.
  const std::string listed =
      "Form results\n\nForm_Name: order\nitem: red shoe\n\nConverted "
      "by " MERVALE_VERSION_TEXT "\n";
  const std::string said =
      "Mervale: could not read template \"/prog/order.mvt\": Input/output "
      "error; the fields are listed instead.\n";
  // Three bytes are read before the fault. The run must not use them as a short template, and
  // still ends with 0, because a document with all fields was written.
  fake.read_fails_path = "/prog/order.mvt";
  fake.read_fails_after = 3;
  EXPECT_EQ(run(fake, {"-u", "-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(fake.files["/out/o.txt"], listed);
  EXPECT_EQ(fake.err, said);
  // The path must be cleared before the next run, or the ordinary read fault would strike again
  // and hide the one on the mapped file. The messages also add up from run to run, so they are
  // cleared too.
  fake.read_fails_path.clear();
  fake.err.clear();
  fake.when_mapped = [](FakePlatform& f, const std::string& path) {
    if (path == "/prog/order.mvt") f.fail_mapped(path, 4);
  };
  EXPECT_EQ(run(fake, {"-u", "-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(fake.files["/out/o.txt"], listed);
  EXPECT_EQ(fake.err, said);
  // Cut short, it is the template it was up to the cut, with no NUL byte.
  fake.err.clear();
  fake.when_mapped = [](FakePlatform& f, const std::string& path) {
    // 17 bytes are "You ordered: item" without the full stop. The name now ends where the file
    // ends, and it must still be recognised and replaced.
    if (path == "/prog/order.mvt") f.cut_mapped(path, 17);
  };
  EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0);
  EXPECT_EQ(fake.files["/out/o.txt"], "You ordered: red shoe");
  EXPECT_EQ(fake.err, "");
  EXPECT_EQ(fake.open_files(), 0u);
}

TEST(RunMervale, TheFormsFieldsKeyNamesTheFieldsItsTemplateUses) {
  struct Case {
    // Each row gives the two reader files and the document they lead to; data and template are the
    // same for all, so the difference in the document comes from the reader files alone.
    std::string label;
    std::string form_reader;     // order.mvr, or "-" for none
    std::string default_reader;  // default.mvr
    std::string document;
  };
  // One field is named 12345, like the account number in the template. With no limit set, the
  // number in the text is taken for the field's name and becomes 99999.
  const std::string data = "Form_Name=order&name=Ann&12345=99999";
  const std::string template_text = "Dear name, pay to account 12345.";
  // A FIELDS line with nothing after it is not the same as none: the first leaves the template as
  // it is, the second lets all fields in. In the second row order.mvr has no READER line, so the
  // viewer comes from default.mvr while FIELDS still counts. Several blanks between two names are
  // allowed.
  const Case cases[] = {
      {"no FIELDS: every field takes part", "READER: view\n", "READER: v\n",
       "Dear Ann, pay to account 99999."},
      {"FIELDS limits the substitution", "FIELDS: name   Form_Name\n",
       "READER: v\n", "Dear Ann, pay to account 12345."},
      {"an empty FIELDS: no field takes part", "FIELDS:\nREADER: view\n",
       "READER: v\n", template_text},
      {"FIELDS in default.mvr plays no part", "-", "READER: v\nFIELDS: name\n",
       "Dear Ann, pay to account 99999."},
  };
  for (const Case& c : cases) {
    FakePlatform fake = standard_machine();
    fake.files["/in/form.dat"] = data;
    fake.files["/prog/order.mvt"] = template_text;
    // With "-" the file isn't created at all; an empty file would be a different case.
    if (c.form_reader != "-") fake.files["/prog/order.mvr"] = c.form_reader;
    fake.files["/prog/default.mvr"] = c.default_reader;
    EXPECT_EQ(run(fake, {"-o", "/out/o.txt", "/in/form.dat"}), 0) << c.label;
    EXPECT_EQ(fake.files["/out/o.txt"], c.document) << c.label;
    EXPECT_EQ(fake.err, "") << c.label;
  }
}

// Every reader file and template a run reads is opened once: what it takes
// from a file all comes from one reading of it.
TEST(RunMervale, EachFileARunReadsIsOpenedOnce) {
  // Counts the opens for each path and hands the call on, so the run behaves as on the plain fake.
  struct CountingPlatform : FakePlatform {
    std::map<std::string, int> opens;
    platform::File open_for_reading(const std::string& path,
                                    platform::ReadKind kind) override {
      ++opens[path];
      return FakePlatform::open_for_reading(path, kind);
    }
  };
  CountingPlatform fake;
  // Assigns just the base part, as `standard_machine` returns a plain FakePlatform; the counter
  // keeps its own, still empty, state.
  static_cast<FakePlatform&>(fake) = standard_machine();
  fake.files["/in/form.dat"] = "Form_Name=order&item=shoe";
  // Four keys of one file, used at different points of the run: options, fields and viewer must
  // all come from the same reading. Were it opened again for one of them, a change in between
  // could mix two versions.
  fake.files["/prog/order.mvr"] =
      "FORCEPAR: -u\nFIELDS: item\nHIDE: x\nREADER: show\n";
  fake.files["/prog/order.mvt"] = "You ordered: item.";
  EXPECT_EQ(run(fake, {"/in/form.dat"}), 0);
  EXPECT_EQ(fake.files["/prog/formdata.txt"], "You ordered: shoe.");
  for (const auto& [path, count] : fake.opens) {
    EXPECT_EQ(count, 1) << path;
  }
  // The loop above passes for a file that was never opened, so these two lines make sure that both
  // were.
  EXPECT_EQ(fake.opens.count("/prog/order.mvr"), 1u);
  EXPECT_EQ(fake.opens.count("/prog/order.mvt"), 1u);
}

}  // namespace
