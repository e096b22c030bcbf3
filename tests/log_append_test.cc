// -a: documents appended to a log, on a file system in memory, where a full
// disk or a failing rename is an ordinary row of a table; and whole runs
// in the data styles, standard input and standard output included.
#include "run/log_append.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "run/driver.h"
#include "test_files.h"

namespace {

// Lies in the directory that machine_with_log and run_machine both create, and is the key under
// which the tests read the log back, so path and directories must change together.
const std::string kLog = "/logs/forms.csv";

// Names and values are parallel lists: index i of one belongs to index i of the other. Repeated
// names stay as separate entries in the given order, which the two-column "c" cases depend on; a
// map would lose the second one.
CsvRow row_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  CsvRow row;
  for (const auto& p : pairs) {
    row.names.push_back(p.first);
    row.values.push_back(p.second);
  }
  return row;
}

// The entry's own line break is CRLF whatever the log already uses. That is why logs written with
// bare LF end in a CRLF row in the expected texts below.
LogEntry csv_entry(const CsvRow& row) {
  LogEntry entry;
  entry.kind = LogEntry::Kind::kCsvRow;
  entry.row = row;
  entry.line_terminator = "\r\n";
  return entry;
}

// Keeps two starting points apart: nullopt means the log does not exist, an empty string means it
// exists with no bytes. Both must end up with a header.
FakePlatform machine_with_log(const std::optional<std::string>& log) {
  FakePlatform fake;
  fake.directories = {"/logs"};
  if (log) fake.files[kLog] = *log;
  return fake;
}

// Growing a header, traced: the log has a,b and the row brings a=2 and c=z. The header becomes
// a,b,c, the old row gains one comma for its empty third cell, and the new row is 2,,z because it
// has no b. Old rows keep their own line breaks, and a blank line stays blank instead of being
// padded.
TEST(AppendToLog, CsvRowsFollowTheHeaderByName) {
  const struct {
    std::string label;
    std::optional<std::string> before;
    CsvRow row;
    // The whole file, byte for byte. A lone empty cell has to be written as a pair of quotes,
    // since without them the row would be a blank line.
    std::string after;
  } cases[] = {
      {"a new log gets the header", std::nullopt,
       row_of({{"a", "1"}, {"b", "x, y"}}), "a,b\r\n1,\"x, y\"\r\n"},
      {"an empty log gets the header", std::string(), row_of({{"a", "1"}}),
       "a\r\n1\r\n"},
      {"cells go under their names", std::string("b,a\r\n2,1\r\n"),
       row_of({{"a", "3"}, {"b", "4"}}), "b,a\r\n2,1\r\n4,3\r\n"},
      {"a name the form lacks is an empty cell", std::string("a,b,c\n1,2,3\n"),
       row_of({{"b", "5"}}), "a,b,c\n1,2,3\n,5,\r\n"},
      {"the n-th field of a name goes to its n-th column",
       std::string("c,x,c\r\n1,,2\r\n"), row_of({{"c", "red"}, {"c", "blue"}}),
       "c,x,c\r\n1,,2\r\nred,,blue\r\n"},
      {"a last row without a line break gets one", std::string("a\r\n\"1\""),
       row_of({{"a", "2"}}), "a\r\n\"1\"\r\n2\r\n"},
      {"a spreadsheet's byte order mark is not part of the name",
       std::string("\xEF\xBB\xBF"
                   "a,b\r\n1,2\r\n"),
       row_of({{"a", "3"}, {"b", "4"}}),
       "\xEF\xBB\xBF"
       "a,b\r\n1,2\r\n3,4\r\n"},
      {"a lone empty cell under a one-column header",
       std::string("a\r\n\"\"\r\n"), row_of({{"a", ""}}),
       "a\r\n\"\"\r\n\"\"\r\n"},
      // The header grows by the names it lacks; earlier rows get empty
      // cells, and a line break inside a cell stays inside it.
      {"a new name extends the header", std::string("a,b\r\n1,\"x\r\ny\"\r\n"),
       row_of({{"a", "2"}, {"c", "z"}}), "a,b,c\r\n1,\"x\r\ny\",\r\n2,,z\r\n"},
      {"a name once more than the header has", std::string("c\n1\n\n2\n"),
       row_of({{"c", "3"}, {"c", "4"}}), "c,c\n1,\n\n2,\n3,4\r\n"},
      {"rows shorter than the header are padded to the new width",
       std::string("a,b\r\n1\r\n"), row_of({{"n", "\"q\""}}),
       "a,b,n\r\n1,,\r\n,,\"\"\"q\"\"\"\r\n"},
  };
  for (const auto& c : cases) {
    FakePlatform fake = machine_with_log(c.before);
    std::string error;
    EXPECT_TRUE(append_to_log(fake, kLog, csv_entry(c.row), error)) << c.label;
    EXPECT_EQ(visible(fake.files[kLog]), visible(c.after)) << c.label;
    // A temporary file left behind by rewriting the log would show up here as a second entry.
    EXPECT_EQ(fake.files.size(), 1u) << c.label << ": nothing left beside it";
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
  }
}

TEST(AppendToLog, ALogThatCantBeReplacedIsWrittenOverInPlace) {
  FakePlatform fake = machine_with_log(std::string("a,b\r\n1,2\r\n"));
  // The row's only name, c, is missing from the header, so earlier rows must change and a plain
  // append is not enough. That leads to the replacing step which this switch makes fail.
  fake.replace_fails = true;
  std::string error;
  EXPECT_TRUE(append_to_log(fake, kLog, csv_entry(row_of({{"c", "3"}})), error))
      << error;
  EXPECT_EQ(fake.files[kLog], "a,b,c\r\n1,2,\r\n,,3\r\n");
  EXPECT_EQ(fake.files.size(), 1u);
  EXPECT_EQ(fake.open_files(), 0u);
}

// The two kinds differ only when the log lacks a final line break: a kLine entry first ends the
// open line, while a kDocument entry follows directly, so "x" becomes "x{}".
TEST(AppendToLog, JsonLinesAndDocumentsAreAppendedWhole) {
  const struct {
    std::string label;
    LogEntry::Kind kind;
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"a new JSON log", LogEntry::Kind::kLine, std::nullopt, "{}\n"},
      {"a JSON line starts a line", LogEntry::Kind::kLine,
       std::string("{\"a\":1}"), "{\"a\":1}\n{}\n"},
      {"behind a line", LogEntry::Kind::kLine, std::string("{\"a\":1}\n"),
       "{\"a\":1}\n{}\n"},
      {"a document as it is", LogEntry::Kind::kDocument, std::string("x"),
       "x{}\n"},
  };
  for (const auto& c : cases) {
    FakePlatform fake = machine_with_log(c.before);
    LogEntry entry;
    entry.kind = c.kind;
    // Brings its own line break, and none is added after it; the terminator below serves to close
    // an unfinished line already in the log.
    entry.document = "{}\n";
    entry.line_terminator = "\n";
    std::string error;
    EXPECT_TRUE(append_to_log(fake, kLog, entry, error)) << c.label;
    EXPECT_EQ(fake.files[kLog], c.after) << c.label;
  }
}

TEST(AppendToLog, AFailedRunLeavesTheLogExactlyAsItWas) {
  const std::string old_log = "a,b\r\n1,2\r\n";
  const struct {
    std::string label;
    std::optional<std::string> before;
    CsvRow row;
    // Sets the failure up on a machine that already holds the log. The limits are chosen to strike
    // partway: the row for 33333 takes 8 bytes with its empty cell and CRLF, against 3 available.
    // The grown log takes 7 + 6 + 5 = 18 bytes, against 6.
    void (*fault)(FakePlatform&);
  } cases[] = {
      {"the disk fills up during the row", old_log, row_of({{"a", "33333"}}),
       [](FakePlatform& f) { f.disk_space = 3; }},
      {"the disk fills up while the header grows", old_log,
       row_of({{"c", "3"}}), [](FakePlatform& f) { f.disk_space = 6; }},
      // Where the new log can't take the old one's place, the log is
      // written over in place, and given back its old bytes when that
      // fails: 18 bytes for the new log beside it, then 3 more.
      {"the disk fills up while the log is written over in place", old_log,
       row_of({{"c", "3"}}),
       [](FakePlatform& f) {
         f.replace_fails = true;
         f.disk_space = 21;
       }},
      {"the close fails", old_log, row_of({{"a", "3"}}),
       [](FakePlatform& f) { f.close_fails = true; }},
      {"a new log on a full disk goes again", std::nullopt,
       row_of({{"a", "1"}}), [](FakePlatform& f) { f.disk_space = 2; }},
  };
  for (const auto& c : cases) {
    FakePlatform fake = machine_with_log(c.before);
    c.fault(fake);
    std::string error;
    EXPECT_FALSE(append_to_log(fake, kLog, csv_entry(c.row), error)) << c.label;
    EXPECT_NE(error, "") << c.label;
    if (c.before) {
      EXPECT_EQ(visible(fake.files[kLog]), visible(*c.before)) << c.label;
      EXPECT_EQ(fake.files.size(), 1u) << c.label;
    } else {
      // Asks with count(), because operator[] would itself create an empty entry for the missing
      // log.
      EXPECT_EQ(fake.files.count(kLog), 0u) << c.label;
    }
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
  }
}

// Whole runs.
FakePlatform run_machine() {
  // Starts with exactly one file, default.mvr; the standard output test counts on that number to
  // show that nothing else was created.
  FakePlatform fake;
  fake.directories = {"/prog", "/in", "/logs"};
  fake.files["/prog/default.mvr"] = "READER: view\n";
  return fake;
}

// Puts the program's name first, as in argv. The views are not copies of the text, so whatever the
// caller passes must live until the run ends.
int run(FakePlatform& fake, std::vector<std::string_view> args) {
  args.insert(args.begin(), "mervale");
  return run_mervale(args, fake);
}

TEST(DataStyleRun, NamesTemplatesAndViewer) {
  const std::string form = "Form_Name=order&qty=2&item=red+shoe";
  const std::string json =
      "{\"form\":\"order\",\"fields\":[{\"name\":\"Form_Name\",\"value\":"
      "\"order\"},{\"name\":\"qty\",\"value\":\"2\"},{\"name\":\"item\","
      "\"value\":\"red shoe\"}]}\r\n";
  const std::string csv = "Form_Name,qty,item\r\norder,2,red shoe\r\n";
  const struct {
    std::vector<std::string_view> args;
    // Goes in front of the READER line in order.mvr, so it must be empty or end in a line break.
    // The FORCEPAR rows show the reader file's option winning over the command line's: -json over
    // -h, and -csv over -j.
    std::string forced;
    std::string path;
    std::string document;
  } cases[] = {
      {{"-j", "/in/f.dat"}, "", "/prog/formdata.json", json},
      {{"-c", "/in/f.dat"}, "", "/prog/formdata.csv", csv},
      {{"-c", "-e", ".txt", "/in/f.dat"}, "", "/prog/formdata.txt", csv},
      {{"-h", "/in/f.dat"}, "FORCEPAR: -json\n", "/prog/formdata.json", json},
      {{"-j", "/in/f.dat"}, "FORCEPAR: -csv\n", "/prog/formdata.csv", csv},
      // A data style lists the fields, template or not; HIDE holds.
      {{"-c", "-u", "/in/f.dat"},
       "HIDE: qty\n",
       "/prog/formdata.csv",
       "Form_Name,item\norder,red shoe\n"},
  };
  for (const auto& c : cases) {
    FakePlatform fake = run_machine();
    fake.files["/in/f.dat"] = form;
    // A template for this very form: if a data style used it, the output would no longer match the
    // full field list.
    fake.files["/prog/order.mvt"] = "qty";
    fake.files["/prog/order.mvr"] = c.forced + "READER: view\n";
    EXPECT_EQ(run(fake, c.args), 0) << c.path;
    EXPECT_EQ(fake.files[c.path], c.document) << c.path;
    // Exactly one viewer command is expected, with the final path, including an extension changed
    // by -e, in single quotes.
    EXPECT_EQ(fake.commands, std::vector<std::string>{"view '" + c.path + "'"});
    EXPECT_EQ(fake.err, "");
  }
}

TEST(DataStyleRun, TheErrorDocumentInTheDataStyles) {
  FakePlatform fake = run_machine();
  // The exit status is 1, yet a document is still written, so a program reading the output finds
  // valid JSON with the error in it.
  EXPECT_EQ(run(fake, {"-j", "-u", "-o", "/in/out.json", "/in/missing"}), 1);
  EXPECT_EQ(fake.files["/in/out.json"],
            "{\"form\":null,\"fields\":[],\"error\":\"Could not open data "
            "file.\"}\n");
  // No data file is named at all here, and without -u the lines end in CRLF.
  EXPECT_EQ(run(fake, {"-c", "-o", "/in/out.csv"}), 1);
  EXPECT_EQ(fake.files["/in/out.csv"], "error\r\nData file not specified.\r\n");
}

TEST(DataStyleRun, StandardInputAndOutput) {
  FakePlatform fake = run_machine();
  fake.in = "a=1&b=%22";
  // The first "-" is the value of -o, the second the data file. The value %22 decodes to one
  // quote, which CSV doubles and encloses, giving four.
  EXPECT_EQ(run(fake, {"-c", "-u", "-o", "-", "-"}), 0);
  EXPECT_EQ(fake.out, "a,b\n1,\"\"\"\"\n");
  EXPECT_EQ(fake.commands.size(), 0u);
  EXPECT_EQ(fake.err, "");
  // Only the file's contents take the place of "-"; nothing named "-" is
  // made, and no temporary file beside it.
  EXPECT_EQ(fake.files.size(), 1u);

  FakePlatform broken = run_machine();
  broken.in = "a=1";
  broken.stdout_broken = true;
  // A document that can't be delivered gives 255, while unreadable data, as in the next run, gives
  // 1. The rfind(..., 0) comparison with 0 tests for a prefix, leaving the system's reason open.
  EXPECT_EQ(run(broken, {"-u", "-o", "-", "-"}), 255);
  EXPECT_EQ(broken.err.rfind("Mervale: could not write standard output: ", 0),
            0u)
      << broken.err;

  FakePlatform unread = run_machine();
  unread.read_fails_path = FakePlatform::kStandardInput;
  EXPECT_EQ(run(unread, {"-j", "-o", "-", "-"}), 1);
  EXPECT_EQ(
      unread.err.rfind("Mervale: could not read data file standard input: ", 0),
      0u)
      << unread.err;
  EXPECT_EQ(unread.out,
            "{\"form\":null,\"fields\":[],\"error\":\"Could not open data "
            "file.\"}\r\n");
}

TEST(DataStyleRun, AppendRunsStartNoViewerAndFailWithoutTouchingTheLog) {
  FakePlatform fake = run_machine();
  fake.files["/in/1.dat"] = "a=1";
  fake.files["/in/2.dat"] = "b=2&a=3";
  EXPECT_EQ(run(fake, {"-c", "-a", "/logs/f.csv", "/in/1.dat"}), 0);
  EXPECT_EQ(run(fake, {"-c", "-a", "/logs/f.csv", "/in/2.dat"}), 0);
  // The second form sends b before a, but its cells go under the header's names, giving 3,2. The
  // first row gains an empty cell for the new b.
  EXPECT_EQ(fake.files["/logs/f.csv"], "a,b\r\n1,\r\n3,2\r\n");
  EXPECT_EQ(run(fake, {"-u", "-j", "-a", "/logs/f.json", "/in/1.dat"}), 0);
  EXPECT_EQ(run(fake, {"-u", "-j", "-a", "/logs/f.json", "/in/2.dat"}), 0);
  EXPECT_EQ(fake.files["/logs/f.json"],
            "{\"form\":null,\"fields\":[{\"name\":\"a\",\"value\":\"1\"}]}\n"
            "{\"form\":null,\"fields\":[{\"name\":\"b\",\"value\":\"2\"},"
            "{\"name\":\"a\",\"value\":\"3\"}]}\n");
  EXPECT_EQ(run(fake, {"-u", "-a", "/logs/f.txt", "/in/1.dat"}), 0);
  EXPECT_EQ(fake.files["/logs/f.txt"].rfind("Form results\n\na: 1\n", 0), 0u);
  // Must come before the -a check below, whose first run is an ordinary one that may start the
  // viewer.
  EXPECT_EQ(fake.commands.size(), 0u);
  EXPECT_EQ(fake.err, "");

  // A log needs a name.
  fake.err.clear();
  // Behind the data file's name -a is not looked at, so this run succeeds without a log; an empty
  // name in the option's proper place is refused.
  EXPECT_EQ(run(fake, {"-c", "/in/1.dat", "-a"}), 0);
  EXPECT_EQ(run(fake, {"-c", "-a", "", "/in/1.dat"}), 1);
  EXPECT_EQ(fake.err, "Mervale: option -a needs a file name.\n");
  fake.err.clear();

  // A run without data appends nothing; a run that can't append says so.
  const std::string before = fake.files["/logs/f.csv"];
  EXPECT_EQ(run(fake, {"-c", "-a", "/logs/f.csv", "/in/missing"}), 1);
  EXPECT_EQ(fake.files["/logs/f.csv"], before);
  // Drops the message about the missing data file, so that the last comparison sees only the
  // append's own.
  fake.err.clear();
  fake.disk_space = 0;
  EXPECT_EQ(run(fake, {"-c", "-a", "/logs/f.csv", "/in/1.dat"}), 255);
  EXPECT_EQ(fake.files["/logs/f.csv"], before);
  EXPECT_EQ(fake.err,
            "Mervale: could not append to log file \"/logs/f.csv\": No space "
            "left on device.\n");
}

}  // namespace
