// Runs the built mervale from a temporary program directory that holds its
// own reader files and templates, with a recording viewer in place of a
// real one, and compares the exact bytes written and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;

// The bytes expected for a=1&b=2 without options, and also for the same data with one line break
// behind it. Many tests use it as proof that neither options nor a template had any influence.
const char kPlainAB[] =
    "Form results\r\n\r\na: 1\r\nb: 2\r\n\r\nConverted by " MERVALE_VERSION_TEXT
    "\r\n";

// The plain case that the others vary: a named data file, the default document beside the program,
// one start of the viewer.
TEST(EndToEnd, WritesTheDefaultLayoutAndStartsTheViewer) {
  Sandbox box;
  // Gives the program directory a default.mvr that names the recording viewer. Without any READER
  // line no document would be written at all.
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  // The bare name is found because runs start in the program directory, where put() places its
  // files, unless a test gives another one.
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(visible(read_file(box.prog("formdata.txt"))), visible(kPlainAB));
  // The log holds the document's path and one line break, so equality also rules out a second
  // start.
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n");
  // What the viewer read at the time it ran, which shows that the document was complete before the
  // viewer was started.
  EXPECT_EQ(box.viewed(), kPlainAB);
}

TEST(EndToEnd, LineEndsAndHtmlFromTheCommandLine) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1");
  // ASSERT, since after a failed run the document read next would be missing or an old one.
  ASSERT_EQ(box.run({"-u", "form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")),
            "Form results\n\na: 1\n\nConverted by " MERVALE_VERSION_TEXT "\n");
  // -m gives bare CR line ends, and -H works as -h does. HTML also changes the default extension,
  // so this document is formdata.htm and the earlier formdata.txt stays as it was.
  ASSERT_EQ(box.run({"-m", "-H", "form.dat"}).status, 0);
  EXPECT_EQ(
      read_file(box.prog("formdata.htm")),
      "<html><head><title>Form results</title></head><body><h1>Form results"
      "</h1><table border=\"3\" cellpadding=\"3\" width=\"100%\">\r"
      "<tr><td><strong>a</strong></td><td><cite>1</cite></td></tr>\r"
      "</table><br><br><strong>Converted by <cite>" MERVALE_VERSION_TEXT
      "</cite>"
      "</strong></body></html>\r");
}

TEST(EndToEnd, ExplicitOutputIsOnlySaved) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  // The -h comes after the data file and has no effect: the saved document is still the plain one.
  RunResult r = box.run({"-o", box.root.file("out.txt"), "form.dat", "-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(box.root.file("out.txt")), kPlainAB);
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
  // With -o the default document must not be written in addition.
  EXPECT_FALSE(file_exists(box.prog("formdata.txt")));
}

TEST(EndToEnd, OutputExtensionIsAppendedUnchanged) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1");
  // The extension is put behind "formdata" as it stands: ".lst" gives formdata.lst, while "lst"
  // gives formdatalst, with no dot supplied.
  ASSERT_EQ(box.run({"-e", ".lst", "form.dat"}).status, 0);
  EXPECT_TRUE(file_exists(box.prog("formdata.lst")));
  ASSERT_EQ(box.run({"-e", "lst", "form.dat"}).status, 0);
  EXPECT_TRUE(file_exists(box.prog("formdatalst")));
  // -e never changes a name given by -o.
  ASSERT_EQ(box.run({"-e", ".x", "-o", "kept.txt", "form.dat"}).status, 0);
  EXPECT_TRUE(file_exists(box.prog("kept.txt")));
}

// Names are taken in the order AAA, AAB, AAC. Two runs use up the first two, a file planted by
// hand occupies the third, and the last run has to move on to AAD.
TEST(EndToEnd, DirectoryOutputTakesNewNamesAndNeverOverwrites) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  const std::string out = box.root.file("out");
  std::filesystem::create_directories(out);
  ASSERT_EQ(box.run({"-d", out, "form.dat"}).status, 0);
  // A slash at the end of the directory must make no difference to the name chosen.
  ASSERT_EQ(box.run({"-d", out + "/", "form.dat"}).status, 0);
  // Known contents that differ from the document, so an overwrite would show when the file is read
  // back.
  write_file(out + "/formAA.AAC", "precious");
  ASSERT_EQ(box.run({"-d", out, "form.dat"}).status, 0);
  EXPECT_EQ(read_file(out + "/formAA.AAA"), kPlainAB);
  EXPECT_EQ(read_file(out + "/formAA.AAB"), kPlainAB);
  EXPECT_EQ(read_file(out + "/formAA.AAC"), "precious");
  EXPECT_EQ(read_file(out + "/formAA.AAD"), kPlainAB);
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

TEST(EndToEnd, UnwritableOutputIsReportedAndNotViewed) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1");
  // A document large enough to be written in blocks behind the decoding;
  // and a form of many pairs as large, whose rows are decoded in parts.
  box.put("large.dat", "a=" + std::string(3 << 20, 'x'));
  std::string pairs;
  while (pairs.size() < (3u << 20))
    pairs += "message=Hello%0D%0Athere&";
  box.put("pairs.dat", pairs);
  struct Case {
    std::vector<std::string> args;
    std::string name;
    std::string reason;
  };
  const std::string missing = box.root.file("missing");
  const std::string enoent = "No such file or directory";
  const Case cases[] = {
      {{"-o", missing + "/x.txt", "form.dat"}, missing + "/x.txt", enoent},
      {{"-o", box.root.path, "form.dat"}, box.root.path, "Is a directory"},
      {{"-o", "/dev/full", "form.dat"}, "/dev/full", "No space left on device"},
      {{"-o", "/dev/full", "large.dat"},
       "/dev/full",
       "No space left on device"},
      {{"-u", "-o", "/dev/full", "pairs.dat"},
       "/dev/full",
       "No space left on device"},
  };
  for (const Case& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(r.err, "Mervale: could not write output file \"" + c.name +
                         "\": " + c.reason + ".\n");
  }
  // Without -o the default output is written into the program directory;
  // when that fails the viewer is not started on a stale document.
  std::filesystem::create_directories(box.prog("formdata.txt"));
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

// Each row is run twice: once shown in the viewer, where the user sees the error and the status is
// 0, and once saved, where the status is 1. Message and document text must be the same both times.
TEST(EndToEnd, DataFileProblemsGiveTheErrorDocument) {
  Sandbox box;
  box.use_default_viewer();
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string err;
  };
  // The last row names a directory, which exists but holds no data to read. Its document has the
  // same text as for a missing file; the reason on standard error tells them apart.
  const Case cases[] = {
      {{}, "Data file not specified.", "Mervale: no data file named.\n"},
      {{"-u"}, "Data file not specified.", "Mervale: no data file named.\n"},
      {{"missing.dat"},
       "Could not open data file.",
       "Mervale: could not open data file \"missing.dat\": No such file or "
       "directory.\n"},
      {{box.root.path},
       "Could not open data file.",
       "Mervale: could not open data file \"" + box.root.path +
           "\": Is a directory.\n"},
  };
  for (const Case& c : cases) {
    // A copy, because the row is const and the words are changed twice below.
    std::vector<std::string> args = c.args;
    // Without any argument the usage text is printed instead.
    if (args.empty()) args.push_back("-t");
    RunResult r = box.run(args);
    // The user sees the error document in the viewer: not a failure.
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // Must be worked out before "-o" is put in front, since args[0] is then no longer the row's
    // own first word.
    std::string eol = args[0] == "-u" ? "\n" : "\r\n";
    EXPECT_EQ(read_file(box.prog("formdata.txt")),
              "Error!" + eol + eol + c.message + eol +
                  "Converted by " MERVALE_VERSION_TEXT + eol);
    // Saved, the file holds no data: a script must be able to tell.
    args.insert(args.begin(), {"-o", "saved.txt"});
    r = box.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(box.prog("saved.txt")),
              "Error!" + eol + eol + c.message + eol +
                  "Converted by " MERVALE_VERSION_TEXT + eol);
  }
  // A forced option settles the style of the error document too.
  box.use_default_viewer("FORCEPAR: -h\n");
  ASSERT_EQ(box.run({"missing.dat"}).status, 0);
  EXPECT_NE(read_file(box.prog("formdata.htm"))
                .find("<tr><td><h2>Could not open data file.</h2></td></tr>"),
            std::string::npos);
}

TEST(EndToEnd, DataFromAPipeIsReadWhole) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  // The empty second argument keeps the usual working directory, and the third names the file
  // whose contents arrive on standard input. /dev/stdin is then an ordinary data file name to the
  // program.
  RunResult r = box.run({"-o", "out.txt", "/dev/stdin"}, "", "form.dat");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(box.prog("out.txt")), kPlainAB);
}

TEST(EndToEnd, FilesAreFoundBesideTheProgram) {
  Sandbox box;
  box.use_default_viewer();
  // Beside the program directory and not in it: the data file is looked for from the working
  // directory, the reader file and the document's place from the program's own.
  write_file(box.root.file("form.dat"), "a=1&b=2");
  // Started by its full path from elsewhere.
  ASSERT_EQ(box.run({"form.dat"}, box.root.path).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB);
  // Started as a bare name found through PATH.
  std::filesystem::remove(box.prog("formdata.txt"));
  // Put together by hand because the program must be started as plain "mervale". Its first word
  // then holds no directory, and the program has to work out its place in another way.
  std::string command = "cd " + quote(box.root.path) +
                        " && PATH=" + quote(box.program_dir) +
                        ":/usr/bin:/bin mervale " + "form.dat < /dev/null";
  // system() returns a wait status, which is 0 just when the command exited with 0.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB);
}

TEST(EndToEnd, FormNameNeverNamesAnotherDirectory) {
  Sandbox box;
  box.use_default_viewer();
  std::filesystem::create_directories(box.prog("sub"));
  // A reader file that must never be used: it would run "touch".
  const std::string hijack =
      "READER: touch " + quote(box.root.file("hijacked")) + " ;\n";
  // The reader files really exist where "sub/x" and "../x" lead, so a form name used as a path
  // would find one and the test would notice.
  box.put("sub/x.mvr", hijack);
  write_file(box.root.file("x.mvr"), hijack);
  // Slash, backslash and drive colon, and last a slash that appears only once %2F has been
  // decoded, so a check on the raw data would not be enough.
  for (const char* name : {"sub/x", "../x", "..\\x", "c:x", "sub%2Fx"}) {
    box.put("form.dat", std::string("Form_Name=") + name);
    ASSERT_EQ(box.run({"form.dat"}).status, 0) << name;
    EXPECT_FALSE(file_exists(box.root.file("hijacked"))) << name;
  }
  // An empty form name is a name all the same: ".mvr" and ".mvt".
  box.put(".mvt", "empty-named template");
  // Form_Name is present but empty, which is not the same as a form without the field: that one
  // would get the listing.
  box.put("form.dat", "Form_Name=");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")), "empty-named template");
}

TEST(EndToEnd, WithoutAnyReaderNothingIsWritten) {
  Sandbox box;
  // No use_default_viewer() in this test, so order.mvr is the one reader file there is, and it has
  // no READER line.
  box.put("form.dat", "Form_Name=order&a=1");
  box.put("order.mvr", "FORCEPAR: -h\n");
  // The first entry spells out its type so that the list's element type can be deduced; the plain
  // braces after it follow suit.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"form.dat"},
        {"-o", "out.txt", "form.dat"},
        {"-d", ".", "form.dat"},
        {"-e", ".lst", "form.dat"}}) {
    RunResult r = box.run(args);
    // Saving asked for a file: without one the run failed.
    EXPECT_EQ(r.status, args[0] == "-o" || args[0] == "-d" ? 1 : 0);
    // Only order.mvr is named, as there is no default.mvr to blame.
    EXPECT_EQ(r.err, "Mervale: no READER line in \"" + box.prog("order.mvr") +
                         "\"; no document written.\n");
  }
  // The full list of names shows that no document, saved file or temporary file was left by the
  // four runs.
  EXPECT_EQ(box.program_files(),
            (std::vector<std::string>{"form.dat", "mervale", "order.mvr"}));
}

TEST(EndToEnd, TheFormsReaderFileChoosesViewerAndOptions) {
  Sandbox box;
  box.put("default.mvr", "READER: false\n");
  box.put("order.mvr", "FORCEPAR: -h\nREADER: " + quote(box.viewer) + "\n");
  box.put("form.dat", "Form_Name=order&qty=2&item=red+shoe");
  RunResult r = box.run({"-u", "form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.htm") + "\n");
  EXPECT_EQ(box.viewed(),
            "<html><head><title>Form results</title></head><body><h1>Form "
            "results</h1><table border=\"3\" cellpadding=\"3\" "
            "width=\"100%\">\n"
            "<tr><td><strong>Form_Name</strong></td><td><cite>order</cite>"
            "</td></tr>\n"
            "<tr><td><strong>qty</strong></td><td><cite>2</cite></td></tr>\n"
            "<tr><td><strong>item</strong></td><td><cite>red shoe</cite>"
            "</td></tr>\n"
            "</table><br><br><strong>Converted by <cite>" MERVALE_VERSION_TEXT
            "</cite>"
            "</strong></body></html>\n");
}

// A viewer that ends with a status other than 0 showed nothing, or not all:
// the user is told where the document is.
TEST(EndToEnd, AViewerThatFailsOrIsMissingIsReported) {
  Sandbox box;
  box.put("form.dat", "a=1&b=2");
  struct Case {
    std::string reader;
    int viewer_status;
  };
  const Case cases[] = {
      {"false", 1},
      {"nosuchviewer", 127},
      {"sh -c 'exit 7'", 7},
      {"LANG=C nosuchviewer --flag", 127},
  };
  for (const Case& c : cases) {
    box.put("default.mvr", "READER: " + c.reader + "\n");
    RunResult r = box.run({"form.dat"});
    EXPECT_EQ(r.status, 1) << c.reader;
    const std::string said =
        "Mervale: the viewer \"" + c.reader + "\" ended with status " +
        std::to_string(c.viewer_status) + "; the document is in \"" +
        box.prog("formdata.txt") + "\".\n";
    // The shell's own word on a missing command comes first.
    ASSERT_GE(r.err.size(), said.size()) << c.reader;
    EXPECT_EQ(r.err.substr(r.err.size() - said.size()), said) << c.reader;
    if (c.viewer_status == 127) {
      EXPECT_NE(r.err.find("nosuchviewer"), r.err.rfind("nosuchviewer"))
          << c.reader;
    } else {
      EXPECT_EQ(r.err, said) << c.reader;
    }
    EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB) << c.reader;
  }
}

// Started by a program that has its children reaped unseen (SIGCHLD
// ignored, which the run inherits), the viewer's status is still known.
TEST(EndToEnd, AViewerThatFailsIsReportedWhoeverStartedTheRun) {
  Sandbox box;
  box.put("form.dat", "a=1&b=2");
  box.put("default.mvr", "READER: sh -c 'exit 7'\n");
  const RunResult r =
      box.run_prepared({"form.dat"}, [] { signal(SIGCHLD, SIG_IGN); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Mervale: the viewer \"sh -c 'exit 7'\" ended with status 7; the "
            "document is in \"" +
                box.prog("formdata.txt") + "\".\n");
}

// A plain viewer command starts its program without the shell, and one
// that needs the shell goes through it: either way the viewer behaves as
// it always did through the shell.
TEST(EndToEnd, AViewerBehavesAsThroughTheShellWhicheverWayItStarts) {
  Sandbox box("my forms");
  box.put("form.dat", "a=1&b=2");
  const std::string document = box.prog("formdata.txt");
  // echo as a program in PATH, and as the shell's builtin alone (the
  // program is not found, so the shell runs it).
  box.put("default.mvr", "READER: echo\n");
  for (const std::string& path :
       {std::string("/usr/bin:/bin"), box.tools_dir}) {
    RunResult r = box.run({"form.dat"}, "", "", path);
    EXPECT_EQ(r.status, 0) << path;
    EXPECT_EQ(r.err, "") << path;
    EXPECT_EQ(r.out, document + "\n") << path;
  }
  // An assignment first: the shell's, as ever.
  box.put("default.mvr", "READER: LANG=C cat\n");
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kPlainAB);
  // A script found through PATH gets the name, space and all, as one
  // argument: with "#!", and without, which only the shell can run.
  box.put("default.mvr", "READER: view.sh -x\n");
  for (const char* first_line : {"#!/bin/sh\n", ": no interpreter\n"}) {
    write_file(box.tools_dir + "/view.sh",
               std::string(first_line) + "printf '%s|' \"$#\" \"$@\"; echo\n");
    chmod((box.tools_dir + "/view.sh").c_str(), 0755);
    r = box.run({"form.dat"}, "", "", box.tools_dir + ":/usr/bin:/bin");
    EXPECT_EQ(r.status, 0) << first_line;
    EXPECT_EQ(r.err, "") << first_line;
    EXPECT_EQ(r.out, "2|-x|" + document + "|\n") << first_line;
  }
  // A viewer the system can't run at all: the shell's own word and status.
  chmod((box.tools_dir + "/view.sh").c_str(), 0644);
  r = box.run({"form.dat"}, "", "", box.tools_dir + ":/usr/bin:/bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("view.sh: Permission denied\n"), std::string::npos)
      << r.err;
  EXPECT_NE(
      r.err.find("\nMervale: the viewer \"view.sh -x\" ended with status "),
      std::string::npos)
      << r.err;
}

// Slips in the options get a word of their own, and nothing is written.
TEST(EndToEnd, ABareOptionOrAMissingDirectoryIsNamed) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  const std::string missing = box.root.file("missing");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-o"}, "Mervale: option -o needs a file name.\n"},
      {{"-u", "-o"}, "Mervale: option -o needs a file name.\n"},
      {{"-d", missing, "form.dat"},
       "Mervale: directory \"" + missing + "\" does not exist.\n"},
      {{"-d", box.prog("form.dat"), "form.dat"},
       "Mervale: \"" + box.prog("form.dat") + "\" is not a directory.\n"},
  };
  for (const Case& c : cases) {
    RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(box.program_files(),
              (std::vector<std::string>{"default.mvr", "form.dat", "mervale"}))
        << c.err;
    EXPECT_EQ(box.viewer_log(), "(viewer not started)") << c.err;
  }
}

// Each key of default.mvr comes from the first default.mvr that has it: a
// file with only FORCEPAR leaves READER to the next one in the search
// order, here the user's own configuration directory.
TEST(EndToEnd, ADefaultFileWithOnlyForcedOptionsKeepsTheNextOnesViewer) {
  Sandbox box;
  box.put("form.dat", "a=1&b=2");
  const std::string user_dir = box.root.file("home/.config/mervale");
  std::filesystem::create_directories(user_dir);
  write_file(user_dir + "/default.mvr",
             "READER: " + quote(box.viewer) + "\nFORCEPAR: -h\n");
  box.put("default.mvr", "FORCEPAR: -u\n");
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The viewer was named outside the program directory: the document is
  // the user's, in the cache directory.
  EXPECT_EQ(box.viewer_log(),
            box.root.file("home/.cache/mervale/formdata.txt") + "\n");
  EXPECT_EQ(box.viewed(),
            "Form results\n\na: 1\nb: 2\n\nConverted by " MERVALE_VERSION_TEXT
            "\n");
}

// HIDE leaves fields out of the listing, in both styles: from the form's
// own reader file when it has a HIDE line, else from default.mvr.
// Form_Name is listed unless it is hidden.
TEST(EndToEnd, HiddenFieldsAreLeftOutOfTheListing) {
  Sandbox box;
  box.use_default_viewer("HIDE: token website\n");
  box.put("form.dat", "name=Ann&token=abc&website=&msg=hi");
  ASSERT_EQ(box.run({"-u", "form.dat"}).status, 0);
  EXPECT_EQ(
      box.viewed(),
      "Form results\n\nname: Ann\nmsg: hi\n\nConverted by " MERVALE_VERSION_TEXT
      "\n");
  // The form's own HIDE wins; its file names no viewer of its own.
  box.put("form.dat", "Form_Name=order&name=Ann&token=abc&msg=hi");
  box.put("order.mvr", "HIDE: Form_Name   msg\n");
  ASSERT_EQ(box.run({"-u", "form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(),
            "Form results\n\nname: Ann\ntoken: abc\n\nConverted "
            "by " MERVALE_VERSION_TEXT "\n");
  ASSERT_EQ(box.run({"-u", "-h", "form.dat"}).status, 0);
  const std::string page = box.viewed();
  EXPECT_NE(page.find("<tr><td><strong>token</strong></td><td><cite>abc</cite>"
                      "</td></tr>\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("Form_Name"), std::string::npos) << page;
  EXPECT_EQ(page.find("msg"), std::string::npos) << page;
  // Without HIDE in the form's file, default.mvr's holds, and Form_Name
  // is listed.
  box.put("order.mvr", "FORCEPAR: -u\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(),
            "Form results\n\nForm_Name: order\nname: Ann\nmsg: "
            "hi\n\nConverted by " MERVALE_VERSION_TEXT "\n");
}

TEST(EndToEnd, ForcedOptionsCanSaveInsteadOfView) {
  Sandbox box;
  box.put("form.dat", "a=1&b=2");
  const std::string kept = box.root.file("last.txt");
  // The path goes in without quotes: forced options are words separated by blanks, as on a command
  // line.
  box.use_default_viewer("FORCEPAR: -o " + kept + "\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(read_file(kept), kPlainAB);
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");

  const std::string out = box.root.file("out");
  std::filesystem::create_directories(out);
  box.use_default_viewer("FORCEPAR: -d " + out + "\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(read_file(out + "/formAA.AAA"), kPlainAB);

  // -e settles the extension over the .htm that -h would bring.
  box.use_default_viewer("FORCEPAR: -h -e .html\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  // Still a single line in the log, because the two runs before it saved their documents and
  // started no viewer.
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.html") + "\n");
}

TEST(EndToEnd, AnEmptyViewerCommandStartsNothing) {
  Sandbox box;
  box.put("form.dat", "Form_Name=order&a=1&b=2");
  // A working viewer stands ready in default.mvr. It must not be used: once order.mvr has a READER
  // line, even an empty one, the search is over.
  box.use_default_viewer();
  // The second text has a line of 5000 characters before its READER line. The outcome is to be the
  // same as for an empty command, with "v" not started and the document kept.
  for (const std::string& form_file :
       {std::string("READER:   \n"),
        std::string(5000, 'x') + "\nREADER: v\n"}) {
    box.put("order.mvr", form_file);
    RunResult r = box.run({"form.dat"});
    EXPECT_EQ(r.status, 0);
    // The message gives the document's place, the only way for the user to find it when no viewer
    // opens.
    EXPECT_EQ(r.err, "Mervale: no viewer command given; the document is in \"" +
                         box.prog("formdata.txt") + "\".\n");
    EXPECT_EQ(read_file(box.prog("formdata.txt")),
              "Form results\r\n\r\nForm_Name: order\r\na: 1\r\nb: 2\r\n\r\n"
              "Converted by " MERVALE_VERSION_TEXT "\r\n");
    EXPECT_EQ(box.viewer_log(), "(viewer not started)");
  }
}

TEST(EndToEnd, TheViewerGetsAnAwkwardDocumentNameWhole) {
  // Blanks, a semicolon, a command substitution and single quotes in the path. Since the
  // document's name is handed to a shell, one of these left unquoted would split the name or run
  // touch.
  Sandbox box("my forms; $(touch pwned) 'x'");
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  // The path arrives as one argument with its quotes and blanks intact.
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n");
  EXPECT_EQ(box.viewed(), kPlainAB);
  // Looked for in both directories, as the place where a stray touch would leave its file depends
  // on where the shell runs.
  EXPECT_FALSE(file_exists(box.root.file("pwned")));
  EXPECT_FALSE(file_exists(box.prog("pwned")));
}

TEST(EndToEnd, UnknownForcedWordsAreReported) {
  Sandbox box;
  box.put("form.dat", "a=1");
  // An unknown forced word is reported and skipped, and the -u after it still counts, as the
  // newline ends below show.
  box.use_default_viewer("FORCEPAR: -q   -u\n");
  RunResult r = box.run({"-z", "form.dat"});
  EXPECT_EQ(r.status, 0);
  // The order of the two lines shows that the command line is gone through before the forced
  // options.
  EXPECT_EQ(r.err,
            "Mervale: unknown parameter \"-z\" ignored.\n"
            "Mervale: unknown parameter \"-q\" ignored.\n");
  EXPECT_EQ(read_file(box.prog("formdata.txt")),
            "Form results\n\na: 1\n\nConverted by " MERVALE_VERSION_TEXT "\n");
}

TEST(EndToEnd, ATemplateGivesTheFormItsOwnDocument) {
  Sandbox box;
  box.use_default_viewer();
  // Names chosen to get in each other's way: NAME is the beginning of NAMES, and "a" also occurs
  // inside ordinary words. %2C, + and %3Cb%3E decode to a comma, a blank and <b>.
  box.put("form.dat", "Form_Name=order&NAME=Ann&NAMES=x%2C+y&a=%3Cb%3E");
  // The s suffix keeps the length, so the zero byte and "ignored" really reach the file; the
  // template is expected to end at that byte.
  box.put("order.mvt", "Order Form_Name\r\nNAMES and NAME\r\na\0ignored"s);
  ASSERT_EQ(box.run({"-u", "form.dat"}).status, 0);
  // NAMES gives "x, y" and not "AnnS", so the longest name wins. The "a" of "and" is replaced too,
  // giving "<b>nd". The template's CR LF stays in spite of -u.
  EXPECT_EQ(visible(box.viewed()),
            visible("Order order\r\nx, y <b>nd Ann\r\n<b>"));
  // In HTML mode the values go in escaped; the template's own markup stays.
  box.put("order.mvt", "<p>NAME a</p>");
  ASSERT_EQ(box.run({"-h", "form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.htm")), "<p>Ann &lt;b&gt;</p>");
  // An empty template gives an empty document.
  box.put("order.mvt", "");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")), "");
}

TEST(EndToEnd, ASubmissionCanNeitherCorruptNorTakeOverItsTemplate) {
  Sandbox box;
  box.use_default_viewer();
  // Other fields' names are never looked for inside a value.
  box.put("form.dat",
          "Form_Name=order&name=Ann&rating=4&email=ann%40example.org&comment="
          "Please+reply+by+email%3B+my+name+is+in+the+rating+field.");
  // The comment's value contains "email", "name" and "rating", which are fields as well. They must
  // come out as typed, so replaced text is not searched again.
  box.put("order.mvt", "name (rating, email): comment\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(),
            "Ann (4, ann@example.org): Please reply by email; my name is in "
            "the rating field.\n");
  // In HTML, a field named after a tag does not rewrite the markup.
  box.put("form.dat", "Form_Name=order&p=script&v=alert(1)");
  box.put("order.mvt", "<p class='v'>v</p>");
  ASSERT_EQ(box.run({"-h", "form.dat"}).status, 0);
  // The tag name keeps its p, but the v inside the quoted attribute is replaced like the one in
  // the text.
  EXPECT_EQ(box.viewed(), "<p class='alert(1)'>alert(1)</p>");
  // With FIELDS in the form's reader file, a stranger's own field can't
  // rewrite the template's fixed text.
  box.put("form.dat", "Form_Name=order&total=10&12345=99999");
  box.put("order.mvt", "Pay total to account 12345.");
  // Lists total and leaves out 12345, so the number in the template stays though the data has a
  // field of that name. There is no READER here; the viewer comes from default.mvr.
  box.put("order.mvr", "FIELDS: total\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(), "Pay 10 to account 12345.");
}

TEST(EndToEnd, ATemplateShowsEveryValueOfACheckboxGroupAndNoPlaceholder) {
  Sandbox box;
  box.use_default_viewer();
  // Two boxes of a group ticked, and a listed field the sender left out.
  box.put("form.dat", "Form_Name=order&name=Ann&colour=red&colour=blue&size=L");
  box.put("order.mvt", "Name: name\nPhone: phone\nColours: colour\n");
  box.put("order.mvr", "FIELDS: name phone colour\n");
  ASSERT_EQ(box.run({"form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(), "Name: Ann\nPhone: \nColours: red, blue\n");
  // In HTML each value is escaped on its own terms.
  box.put("form.dat", "Form_Name=order&colour=%3Cred%3E&colour=blue+%26+grey");
  box.put("order.mvt", "<p>colour</p>");
  box.put("order.mvr", "");
  ASSERT_EQ(box.run({"-h", "form.dat"}).status, 0);
  EXPECT_EQ(box.viewed(), "<p>&lt;red&gt;, blue &amp; grey</p>");
}

TEST(EndToEnd, ATemplateOfManyCommentsIsReadInOneWalk) {
  // Each comment's end is found where it is, not searched for to the end of
  // the template: 80,000 of them once took over a minute, and now take as
  // long as copying them. The bound is far above either.
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "Form_Name=order&name=Ann");
  std::string comments;
  for (int i = 0; i < 80000; ++i)
    comments += "<!-- n -->";
  box.put("order.mvt", comments + "<p>name</p>");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(box.run({"-h", "form.dat"}).status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(box.viewed(), comments + "<p>Ann</p>");
}

TEST(EndToEnd, ATemplateThatCannotBeReadGivesTheDefaultLayout) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "Form_Name=order&a=1");
  // A directory can't be read as a file by any user, root included. It is passed over like a
  // missing template, without making the run fail.
  std::filesystem::create_directories(box.prog("order.mvt"));
  ASSERT_EQ(box.run({"-u", "form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")),
            "Form results\n\nForm_Name: order\na: 1\n\nConverted "
            "by " MERVALE_VERSION_TEXT "\n");
}

TEST(EndToEnd, NoArgumentsPrintsTheUsageText) {
  Sandbox box;
  box.use_default_viewer();
  // No words at all, which is treated as a request for help and not as a missing data file.
  RunResult r = box.run({});
  EXPECT_EQ(r.status, 0);
  // Compared in full, so a change to the usage text has to be made here too. It goes to standard
  // error in this case; with --help the same text goes to standard output.
  EXPECT_EQ(
      r.err, MERVALE_VERSION_TEXT
      " - turns web-form submissions into readable documents\n"
      "Copyright (c) the Mervale authors; released under the MIT licence\n"
      "Use:  Mervale [-u | -m | -t] [-h | -n] [-o dest | -d dir] [-e ext] "
      "filename\n"
      "Desc:\n"
      "      Read a form in 'application/x-www-form-urlencoded' format and\n"
      "      create a temporary file (optionally from a template), that is\n"
      "      viewed through an external application.\n"
      "      Field 'Form_Name' from data file is used to determine which\n"
      "      template must be used (file in the same directory as Mervale\n"
      "      with '.mvt' extension) and which reader to use (file with\n"
      "      '.mvr' extension). If no template is specified, a standard\n"
      "      layout name=value is used and the file is created as a Dos\n"
      "      text file (-t), Unix text file (parameter -u) or Macintosh text\n"
      "      file (parameter -m); the file is in HTML if parameter -h is\n"
      "      specified (default: -n, no HTML filtering). If no reader file is "
      "found,\n"
      "      the reader in default.mvr is used. To read form data received\n"
      "      by e-mail you must configure Mervale as helper in your browser\n"
      "      for type 'application' and subtype 'x-www-form-urlencoded' and\n"
      "      create a template file and viewer file for each form that you\n"
      "      want specially formatted. To permanently save formatted data to\n"
      "      a certain file, use '-o' or '-d' (reader is not invoked).\n"
      "      If -e is not specified, output extension is '.txt' or '.htm'.\n");
  // No document was made, although a working reader file was there.
  EXPECT_EQ(box.program_files(),
            (std::vector<std::string>{"default.mvr", "mervale"}));
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

TEST(EndToEnd, AnyArgumentAtAllSuppressesTheUsageText) {
  Sandbox box;
  box.use_default_viewer();
  // An unknown option is ignored, but it still counts as an argument, so the run continues and
  // ends with the error document in the viewer and status 0.
  RunResult r = box.run({"-x"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "Mervale: unknown parameter \"-x\" ignored.\n"
            "Mervale: no data file named.\n");
  EXPECT_EQ(r.out, "");
}

TEST(EndToEnd, HelpAndVersionAnswerOnStandardOutputAlone) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1");
  const std::string version = MERVALE_VERSION_TEXT
      "\nCopyright (c) the Mervale authors; released under the MIT licence\n";
  RunResult v = box.run({"--version", "form.dat"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, version);
  EXPECT_EQ(v.err, "");
  RunResult h = box.run({"-o", "x", "--help", "form.dat"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.err, "");
  // The text printed without arguments, on standard output, and then the
  // places this copy uses: here the sandbox's.
  const std::string usage = box.run({}).err;
  EXPECT_EQ(h.out.substr(0, usage.size()), usage);
  const std::string places = h.out.substr(usage.size());
  EXPECT_NE(places.find("\n  --help "), std::string::npos) << places;
  EXPECT_NE(places.find("\n  --version "), std::string::npos) << places;
  const std::string dirs = "\n  " + box.program_dir + "/\n  " +
                           box.root.file("home/.config/mervale/") + "\n";
  EXPECT_NE(places.find(dirs), std::string::npos) << places;
  // The portable layout: default.mvr beside the program names the viewer.
  EXPECT_EQ(places.substr(places.rfind("goes to:\n")),
            "goes to:\n  " + box.program_dir + "/\n");
  EXPECT_EQ(box.program_files(),
            (std::vector<std::string>{"default.mvr", "form.dat", "mervale"}));
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
  // A full standard output is a failure, with a word on standard error.
  const std::string full = "cd " + quote(box.program_dir) +
                           " && ./mervale --version > /dev/full 2> " +
                           quote(box.root.file("e"));
  const int raw = std::system(full.c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_EQ(read_file(box.root.file("e")),
            "Mervale: could not write standard output: No space left on "
            "device.\n");
}

TEST(EndToEnd, AnEmptyOutputDirectoryIsTheCurrentOne) {
  Sandbox box;
  box.use_default_viewer();
  // The line break at the end is the one looked at below: it must not become part of b's value.
  box.put("form.dat", "a=1&b=2\n");
  const std::string here = box.root.file("here");
  std::filesystem::create_directories(here);
  // -d "" and -d as the last word: the current directory, never the root.
  RunResult r = box.run({"-d", "", box.prog("form.dat")}, here);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Here -d has no word after it and no data file either, so the error document is saved in the
  // same directory. AAA is taken by the run before, which makes this one formAA.AAB.
  RunResult last = box.run({"-d"}, here);
  EXPECT_EQ(last.status, 1);
  EXPECT_EQ(last.err, "Mervale: no data file named.\n");
  // The mail program's line break at the end is not part of b's value.
  EXPECT_EQ(read_file(here + "/formAA.AAA"), kPlainAB);
  EXPECT_NE(read_file(here + "/formAA.AAB").find("Data file not specified."),
            std::string::npos);
}

TEST(EndToEnd, AnInterpreterThatCannotStartGivesExitStatus255) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /bin/sh needs root";
  if (!have_command("unshare")) {
    GTEST_SKIP() << "no unshare command here for a private mount namespace";
  }
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  // In a mount namespace of its own, /bin/sh is hidden behind /dev/null,
  // which can't be run.
  const std::string command =
      "cd " + quote(box.program_dir) +
      " && unshare -m /bin/sh -c 'mount --bind /dev/null /bin/sh || exit 99; "
      "exec ./mervale form.dat' < /dev/null 2> " +
      quote(box.root.file("stderr"));
  const int raw = std::system(command.c_str());
  // unshare itself exits with 1 where namespaces are not allowed.
  if (WIFEXITED(raw) && (WEXITSTATUS(raw) == 1 || WEXITSTATUS(raw) == 99)) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 255);
  const std::string err = read_file(box.root.file("stderr"));
  const std::string said =
      "Mervale: could not start the command interpreter to run \"" +
      quote(box.viewer) + "\": ";
  EXPECT_EQ(err.substr(0, said.size()), said);
  EXPECT_EQ(err.back(), '\n');
  EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB);
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

}  // namespace
