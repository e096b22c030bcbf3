// The data styles read by the programs people read them with (jq, Python's
// csv module, Miller, LibreOffice), logs that many runs append to at once,
// and Mervale as a Unix filter: standard input, standard output, a socket,
// a closed pipe, and mutt's inline view through the packaged mailcap line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "test_files.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// `text` as a JSON string, for the files that say what was submitted.
std::string json_string(const std::string& text) {
  std::string json = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape takes six characters and the closing NUL, so eight bytes are enough. Only
      // values below 0x20 get here, so four hex digits hold them.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string json_rows(const Rows& rows) {
  // The rows become an array of arrays of strings: {{"a","b"},{"c"}} gives [["a","b"],["c"]]. Rows
  // may differ in width, and no rows at all give [].
  std::string json = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    json += r ? ",[" : "[";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) json += ',';
      json += json_string(rows[r][c]);
    }
    json += ']';
  }
  return json + "]";
}

struct Reading {
  // Stays -1 unless the command exits by itself, so it can be mistaken neither for success nor for
  // the 77 that means skip.
  int status = -1;
  std::string output;
};

// Runs tests/read_data.py: `mode` json, csv or calc.
Reading read_with_consumers(const std::string& mode,
                            const std::string& document,
                            const std::string& expected_json) {
  // Holds the expected JSON and the captured output, which is read back below while the directory
  // is still in scope.
  TempDir scratch;
  write_file(scratch.file("expected.json"), expected_json);
  // The paths are quoted for the shell, while `mode` goes in bare and must be a plain word.
  // Standard error follows standard output into the same file, so a failure message can show what
  // the reader complained about.
  const std::string command =
      "python3 " + quote(MERVALE_TEST_SOURCE_DIR "/read_data.py") + " " + mode +
      " " + quote(document) + " " + quote(scratch.file("expected.json")) +
      " > " + quote(scratch.file("out")) + " 2>&1";
  const int raw = std::system(command.c_str());
  Reading reading;
  // std::system returns a wait status, not an exit code: an exit with 77 has to be unpacked before
  // it can be compared with 77.
  reading.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  reading.output = read_file(scratch.file("out"));
  return reading;
}

// This is a macro because GTEST_SKIP returns from the function it stands in, which has to be the
// test itself. A reader that exits with 77 thus ends the whole test at this point, so checks that
// don't need the reader belong before it. The do-while makes the macro one statement, usable under
// an `if`.
#define EXPECT_READ_AS_SUBMITTED(mode, document, expected)                 \
  do {                                                                     \
    const Reading reading = read_with_consumers(mode, document, expected); \
    if (reading.status == 77) GTEST_SKIP() << reading.output;              \
    EXPECT_EQ(reading.status, 0) << reading.output;                        \
  } while (0)

// A form with what breaks naive CSV and JSON: quotes, commas, line breaks,
// a decoded NUL, Latin-1 bytes, a name with a quote, formulas, numbers.
const char kTrickyForm[] =
    "Form_Name=contact&quote=say+%22hi%22&comma=a%2C+b"
    "&lines=one%0D%0Atwo%0Athree&nul=cut%00here&latin=J%F6rg+%80"
    "&na%22me=v&formula=%3DHYPERLINK(%22http://x.example%22,%22y%22)"
    "&at=%40SUM(A1)&plus=%2Bcmd|'/C+calc'!A0&phone=%2B1+(555)+123-4567"
    "&neg=-12.5&tab=%09x&flag&pad=+padded+&utf=Zo%C3%AB+%E2%80%A8";

// The fields in the order of the form above, with their values as decoded UTF-8. The encoding is
// settled value by value: J%F6rg+%80 is not valid UTF-8 and is read as windows-1252, where 0x80 is
// the euro sign, while Zo%C3%AB is valid and stays. A value ends at its NUL, trailing spaces go
// but leading ones stay, and a name without '=' has no value. A change to the form needs the same
// change here.
const std::vector<std::pair<std::string, std::optional<std::string>>>
    kTrickyFields = {
        {"Form_Name", "contact"},
        {"quote", "say \"hi\""},
        {"comma", "a, b"},
        {"lines", "one\r\ntwo\nthree"},
        {"nul", "cut"},
        {"latin", "J\u00F6rg \u20AC"},
        {"na\"me", "v"},
        {"formula", "=HYPERLINK(\"http://x.example\",\"y\")"},
        {"at", "@SUM(A1)"},
        {"plus", "+cmd|'/C calc'!A0"},
        {"phone", "+1 (555) 123-4567"},
        {"neg", "-12.5"},
        {"tab", "\tx"},
        {"flag", std::nullopt},
        {"pad", " padded"},
        {"utf", "Zo\u00EB \u2028"},
};

// What a spreadsheet must show for them: formulas as text.
Rows tricky_rows() {
  // Row 0 is the header and row 1 the values, filled side by side so that each value stands under
  // its name.
  Rows rows(2);
  for (const auto& field : kTrickyFields) {
    rows[0].push_back(field.first);
    // CSV has no null, so `flag`, which has no value, becomes an empty cell just as an empty value
    // would.
    std::string value = field.second.value_or("");
    // An apostrophe in front makes the cell text. `plus` is picked by name because a leading '+'
    // does not decide it: +cmd|... gets the apostrophe, but the phone number +1 (555) 123-4567 and
    // -12.5 hold only what numbers hold and stay as they are.
    if (!value.empty() && (value[0] == '=' || value[0] == '@' ||
                           value[0] == '\t' || field.first == "plus")) {
      value = "'" + value;
    }
    rows[1].push_back(value);
  }
  return rows;
}

std::string tricky_json_line() {
  // The shape is [form, [[name, value], ...]], with the form's name taken from the Form_Name
  // field. Unlike the CSV rows, the values carry no apostrophes, and a missing value is null
  // rather than an empty string.
  std::string json = "[\"contact\",[";
  for (std::size_t i = 0; i < kTrickyFields.size(); ++i) {
    if (i) json += ',';
    json += "[" + json_string(kTrickyFields[i].first) + "," +
            (kTrickyFields[i].second ? json_string(*kTrickyFields[i].second)
                                     : "null") +
            "]";
  }
  return json + "]]";
}

TEST(DataOut, JqReadsTheJsonDocumentAsSubmitted) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", kTrickyForm);
  // Both passes write out.json, so the checks after the loop see the document of the last one, -t,
  // whose line ends in CR LF. The order of the two options matters for that.
  for (const char* terminator : {"-u", "-t"}) {
    RunResult r = box.run({"-j", terminator, "-o", "out.json", "form.dat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Made a std::string first, since comparing two char pointers would compare addresses and not
    // text.
    if (std::string(terminator) == "-u") {
      EXPECT_READ_AS_SUBMITTED("json", box.prog("out.json"),
                               "[" + tricky_json_line() + "]");
    }
  }
  // One line, whatever the values hold.
  const std::string document = read_file(box.prog("out.json"));
  // The `lines` value holds a CR LF and an LF. Had either been written raw instead of escaped, the
  // count would be more than the one line end of the document.
  EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 1);
  EXPECT_EQ(document.substr(document.size() - 2), "\r\n");
}

TEST(DataOut, PythonAndMillerReadTheCsvDocumentAsSubmitted) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", kTrickyForm);
  RunResult r = box.run({"-c", "-o", "out.csv", "form.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string document = read_file(box.prog("out.csv"));
  // A reader that does not strip a byte order mark would take it as part of the first column's
  // name, so Form_Name would no longer match.
  EXPECT_NE(document.substr(0, 3), "\xEF\xBB\xBF") << "no byte order mark";
  EXPECT_READ_AS_SUBMITTED("csv", box.prog("out.csv"),
                           json_rows(tricky_rows()));
}

TEST(DataOut, TheFormsOwnEncodingThroughTheSystem) {
  Sandbox box;
  box.use_default_viewer();
  // "東京" in Shift_JIS, and a pair of bytes that is not Shift_JIS at all,
  // which is read as windows-1252 instead.
  box.put("form.dat", "_charset_=Shift_JIS&city=%93%8C%8B%9E&odd=%82%FF");
  // The fallback works on one value at a time: `odd` is read as windows-1252, where 0x82 is U+201A
  // and 0xFF is U+00FF, while `city` in the same form is still read as Shift_JIS. Without a
  // Form_Name field the form is null.
  ASSERT_EQ(box.run({"-j", "-u", "-o", "out.json", "form.dat"}).status, 0);
  EXPECT_READ_AS_SUBMITTED(
      "json", box.prog("out.json"),
      "[[null,[[\"_charset_\",\"Shift_JIS\"],[\"city\",\"\u6771\u4eac\"],"
      "[\"odd\",\"\u201a\u00ff\"]]]]");
  ASSERT_EQ(box.run({"-c", "-o", "out.csv", "form.dat"}).status, 0);
  EXPECT_READ_AS_SUBMITTED(
      "csv", box.prog("out.csv"),
      json_rows({{"_charset_", "city", "odd"},
                 {"Shift_JIS", "\u6771\u4eac", "\u201a\u00ff"}}));
}

TEST(DataOut, TheErrorDocumentsAreDataToo) {
  Sandbox box;
  box.use_default_viewer();
  // No missing.dat was put in the sandbox. The run fails with status 1 and still writes its output
  // file, so a program that reads the file gets a document it can parse.
  RunResult j = box.run({"-j", "-u", "-o", "err.json", "missing.dat"});
  EXPECT_EQ(j.status, 1);
  EXPECT_EQ(read_file(box.prog("err.json")),
            "{\"form\":null,\"fields\":[],\"error\":\"Could not open data "
            "file.\"}\n");
  // The expected shape has room for the form and its fields but none for the error text, which is
  // why the exact bytes are compared above.
  EXPECT_READ_AS_SUBMITTED("json", box.prog("err.json"), "[[null,[]]]");
  RunResult c = box.run({"-c", "-o", "err.csv", "missing.dat"});
  EXPECT_EQ(c.status, 1);
  // In CSV the error is an ordinary table with one column named `error` and one row holding the
  // message.
  EXPECT_READ_AS_SUBMITTED(
      "csv", box.prog("err.csv"),
      json_rows({{"error"}, {"Could not open data file."}}));
}

// The forms of the parallel runs: each has an id; every fifth has a field
// that the forms before it may not have had, and every seventh one name
// twice.
std::string parallel_form(int i) {
  // The comma and the line break force the name into a quoted cell that spans two lines, so a row
  // torn by another run would not parse. Form 35 gets both extras:
  // id=35&name=n%2C+35%0D%0Aline&extra35=e&name=second.
  std::string form = "id=" + std::to_string(i) + "&name=n%2C+" +
                     std::to_string(i) + "%0D%0Aline";
  if (i % 5 == 0) form += "&extra" + std::to_string(i) + "=e";
  if (i % 7 == 0) form += "&name=second";
  return form;
}

TEST(DataOut, FiftyRunsAtOnceAppendEveryRowOnceAndWhole) {
  if (!have_command("jq") || !have_command("mlr")) {
    GTEST_SKIP() << "jq and Miller (mlr) read the logs";
  }
  Sandbox box;
  box.use_default_viewer();
  constexpr int kRuns = 50;
  std::string script = "cd " + quote(box.program_dir) + " || exit 1; ";
  for (int i = 1; i <= kRuns; ++i) {
    const std::string name = "f" + std::to_string(i) + ".dat";
    // The script starts only after this loop, so the forms are all in place before the first run
    // begins.
    box.put(name, parallel_form(i));
    // Each form gets a background subshell that appends to the CSV log and, if that succeeds, to
    // the JSON log. The subshells run side by side, so the runs compete for both files.
    script += "(./mervale -c -a log.csv " + name +
              " && ./mervale -u -j -a log.json " + name + ") & ";
  }
  // A plain `wait` returns 0 whatever the background jobs returned. The status checked below
  // therefore covers the `cd`, and a failed run shows up as a row or line missing from the logs.
  script += "wait";
  ASSERT_EQ(std::system(script.c_str()), 0);
  EXPECT_FALSE(file_exists(box.prog("formdata.txt")));
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");

  // The CSV log: every row as wide as the header, which has every name.
  const std::string log = box.prog("log.csv");
  // The script and its output go to box.root and not to the program's directory, because the
  // listing at the end of the test must find nothing extra there.
  const std::string check = box.root.file("check.py");
  // Which run comes first is open, so rows are compared by sorted id and columns are found by
  // name, not position. `name` stands twice in the header, and a dict would keep only the last of
  // the two, so the script collects those cells by walking the header. The newline='' keeps the CR
  // LF inside cells. The ranges up to 51 spell out kRuns and must change with it.
  write_file(check,
             "import csv, sys\n"
             "rows = list(csv.reader(open(sys.argv[1], newline='')))\n"
             "head, body = rows[0], rows[1:]\n"
             "assert all(len(r) == len(head) for r in body), 'ragged row'\n"
             "got = sorted(int(dict(zip(head, r))['id']) for r in body)\n"
             "assert got == list(range(1, 51)), got\n"
             "for r in body:\n"
             "    i = int(r[head.index('id')])\n"
             "    names = [v for h, v in zip(head, r) if h == 'name']\n"
             "    want = ['n, %d\\r\\nline' % i] + (['second'] if i % 7 == 0 "
             "else [])\n"
             "    assert names[:len(want)] == want, (i, names)\n"
             "    assert all(v == '' for v in names[len(want):]), (i, names)\n"
             "    for k in range(5, 51, 5):\n"
             "        v = r[head.index('extra%d' % k)]\n"
             "        assert v == ('e' if k == i else ''), (i, k, v)\n"
             "print(len(body))\n");
  const std::string out = box.root.file("check.out");
  EXPECT_EQ(std::system(("python3 " + quote(check) + " " + quote(log) + " > " +
                         quote(out) + " 2>&1")
                            .c_str()),
            0)
      << read_file(out);
  // Miller reads the same log.
  EXPECT_EQ(
      std::system(
          ("mlr --icsv --ojson cat " + quote(log) + " > /dev/null").c_str()),
      0);

  // The JSON log: fifty lines, each a whole document for jq.
  const std::string json = read_file(box.prog("log.json"));
  // Line breaks inside values are escaped, so each newline ends one document. Two documents run
  // together or one cut short would still need the id check below to be told apart.
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), kRuns);
  const std::string ids = box.root.file("ids");
  // parallel_form puts the id first, so fields[0] is the id of each document. The numeric sort
  // undoes the order in which the runs finished. The shell reports the status of `sort`, so a
  // failure of jq shows as ids missing from the file.
  ASSERT_EQ(
      std::system(("jq -r '.fields[0].value' " + quote(box.prog("log.json")) +
                   " | sort -n > " + quote(ids))
                      .c_str()),
      0);
  std::string expected_ids;
  for (int i = 1; i <= kRuns; ++i)
    expected_ids += std::to_string(i) + "\n";
  EXPECT_EQ(read_file(ids), expected_ids);
  // Nothing left behind by the rewrites.
  std::vector<std::string> left = box.program_files();
  left.erase(std::remove_if(left.begin(), left.end(),
                            [](const std::string& n) {
                              // The size check keeps the subtraction from wrapping round on names
                              // shorter than four characters.
                              return n.size() > 4 &&
                                     n.compare(n.size() - 4, 4, ".dat") == 0;
                            }),
             left.end());
  // The forms are taken out first, so a temporary or lock file left by any run would show up here
  // as an extra name.
  EXPECT_EQ(left, (std::vector<std::string>{"default.mvr", "log.csv",
                                            "log.json", "mervale"}));
}

TEST(DataOut, LibreOfficeReadsACsvLog) {
  Sandbox box;
  box.use_default_viewer();
  box.put("1.dat", "name=Ann&phone=%2B44+20+7946+0000&note=%3D1%2B1");
  box.put("2.dat", "name=J%F6rg&amount=-12.50&note=two%0D%0Alines");
  ASSERT_EQ(box.run({"-c", "-a", "log.csv", "1.dat"}).status, 0);
  // This run has to come second: it brings the column `amount`, which goes to the end of the
  // header, and the row already there is filled up with an empty cell. Its own row has an empty
  // `phone`.
  ASSERT_EQ(box.run({"-c", "-a", "log.csv", "2.dat"}).status, 0);
  const Rows rows = {{"name", "phone", "note", "amount"},
                     {"Ann", "+44 20 7946 0000", "'=1+1", ""},
                     {"J\u00F6rg", "", "two\r\nlines", "-12.50"}};
  // The csv check goes first, so that a skip by the calc reader comes after the log has been
  // checked once.
  EXPECT_READ_AS_SUBMITTED("csv", box.prog("log.csv"), json_rows(rows));
  EXPECT_READ_AS_SUBMITTED("calc", box.prog("log.csv"), json_rows(rows));
}

TEST(DataOut, AFullDiskLeavesTheLogByteForByteAsItWas) {
  Sandbox box;
  box.use_default_viewer();
  const std::string small = box.root.file("small");
  // Returns an empty string when the disk is mounted, and otherwise the reason, which becomes the
  // skip message.
  const std::string unmounted = mount_small_disk(small);
  if (!unmounted.empty()) GTEST_SKIP() << unmounted;
  const std::string old_csv = "a,b\r\n1,2\r\n";
  const std::string old_json = "{\"form\":null,\"fields\":[]}\n";
  write_file(small + "/log.csv", old_csv);
  write_file(small + "/log.json", old_json);
  // Too large for the disk: appended, and with a new column, rewritten.
  box.put("big.dat", "a=" + std::string(100000, 'x'));
  // The log has the columns a and b. big.dat has only `a`, so its row could simply be appended,
  // but `c` here is new and changes the header, which means writing the whole file anew.
  box.put("new.dat", "c=" + std::string(100000, 'x'));
  // From here to the unmounting, results are only collected and nothing is asserted: a fatal
  // assertion would return early and leave the disk mounted. The files and the listing also have
  // to be read before the disk is gone.
  const RunResult appended =
      box.run({"-c", "-a", small + "/log.csv", "big.dat"});
  const RunResult rewritten =
      box.run({"-c", "-a", small + "/log.csv", "new.dat"});
  const RunResult json = box.run({"-j", "-a", small + "/log.json", "big.dat"});
  const std::string csv_after = read_file(small + "/log.csv");
  const std::string json_after = read_file(small + "/log.json");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(small)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  umount_small_disk(small);
  for (const RunResult* r : {&appended, &rewritten, &json}) {
    EXPECT_EQ(r->status, 255);
    EXPECT_NE(r->err.find("No space left on device"), std::string::npos)
        << r->err;
  }
  // The full message is compared for the plain append alone. For the other two runs the loop above
  // looks just for the system's reason.
  EXPECT_EQ(appended.err, "Mervale: could not append to log file \"" + small +
                              "/log.csv\": No space left on device.\n");
  // Compared with == inside EXPECT_TRUE so that a failure prints the first 40 bytes, not a log
  // that may hold a huge row.
  EXPECT_TRUE(csv_after == old_csv) << visible(csv_after.substr(0, 40));
  EXPECT_TRUE(json_after == old_json) << visible(json_after.substr(0, 40));
  // A rewrite that failed halfway must also take its partial file with it, or the listing would
  // have a third name.
  EXPECT_EQ(left, (std::vector<std::string>{"log.csv", "log.json"}));
}

TEST(DataOut, AFilterFromStandardInputToStandardOutput) {
  Sandbox box;
  box.use_default_viewer();
  box.put("body", "a=1&b=Zo%C3%AB");
  // The first "-" is the output and the last one the data. The file `body` is given to the run as
  // its standard input.
  RunResult r = box.run({"-u", "-o", "-", "-"}, "", box.prog("body"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Form results\n\na: 1\nb: Zo\u00EB\n\nConverted by "
            "Mervale 1.2\n");
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
  // No temporary file, no file named "-".
  EXPECT_EQ(box.program_files(),
            (std::vector<std::string>{"body", "default.mvr", "mervale"}));
  // printf ... | mervale, as in a shell pipeline.
  const std::string out = box.root.file("piped");
  // The shell's printf turns %% into %, so the program reads q=%22x%22. It is the last command of
  // the pipeline, so its status is the one returned.
  ASSERT_EQ(
      std::system(("cd " + quote(box.program_dir) +
                   " && printf 'q=%%22x%%22' | ./mervale -u -j -o - - > " +
                   quote(out))
                      .c_str()),
      0);
  EXPECT_EQ(read_file(out),
            "{\"form\":null,\"fields\":[{\"name\":\"q\",\"value\":"
            "\"\\\"x\\\"\"}]}\n");
  EXPECT_READ_AS_SUBMITTED("json", out, "[[null,[[\"q\",\"\\\"x\\\"\"]]]]");
  // A file named "-" is still reachable as ./-.
  box.put("-", "dash=1");
  RunResult dash = box.run({"-u", "-c", "-o", "-", "./-"});
  EXPECT_EQ(dash.out, "dash\n1\n");
  // And an empty standard input is an empty form.
  RunResult empty = box.run({"-u", "-c", "-o", "-", "-"});
  EXPECT_EQ(empty.status, 0);
  // The empty form comes out as one column with an empty name and an empty cell. Both are written
  // as a pair of quotes, since a bare empty line would not count as a row.
  EXPECT_EQ(empty.out, "\"\"\n\"\"\n");
}

TEST(DataOut, ALogThroughALinkStaysTheFileTheLinkNames) {
  const struct {
    std::string label;
    std::string style;
    std::optional<std::string> before;  // none: the link names no file yet
    std::string body;
    // In the first case the new column b widens the header, and the old row "1" becomes "1,", so
    // every row keeps the header's width.
    std::string after;
  } cases[] = {
      {"a CSV log that gains a column", "-c", std::string("a\n1\n"), "a=2&b=3",
       "a,b\n1,\n2,3\n"},
      {"a CSV log not there yet", "-c", std::nullopt, "a=1", "a\n1\n"},
      {"a JSON log not there yet", "-j", std::nullopt, "a=1",
       "{\"form\":null,\"fields\":[{\"name\":\"a\",\"value\":\"1\"}]}\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.use_default_viewer();
    box.put("form.dat", c.body);
    const std::string logs = box.root.file("logs");
    std::filesystem::create_directories(logs);
    const std::string target = logs + "/forms.log";
    // Without earlier content the target is not created, and the link below points at nothing.
    // symlink() accepts that, and the run itself has to create the file.
    if (c.before) write_file(target, *c.before);
    const std::string link = box.prog("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Sandbox::Launch launch;
    launch.args = {"-u", c.style, "-a", "link.log", "form.dat"};
    launch.env = {"HOME=" + box.root.file("home"), "PATH=/usr/bin:/bin"};
    // Bounds the run, so that one which keeps retrying on the dangling link ends as a failure with
    // its label and doesn't hang the test.
    launch.seconds = 10;
    const RunResult r = box.finish(box.start(launch));
    EXPECT_EQ(r.signal, 0) << c.label << ": the run did not end";
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    // Renaming a finished file over the link's path would replace the link itself. The log would
    // then look right under link.log while the target kept its old content, so both the link and
    // the target are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << c.label;
    EXPECT_EQ(read_file(target), c.after) << c.label;
  }
}

TEST(DataOut, StandardOutputOntoASocketAndOntoAClosedPipe) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1");
  const std::string document =
      "Form results\n\na: 1\n\nConverted by Mervale 1.2\n";

  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const RunResult onto_socket = box.run_prepared(
      {"-u", "-o", "-", "form.dat"}, [&] { dup2(sockets[0], STDOUT_FILENO); });
  EXPECT_EQ(onto_socket.status, 0);
  EXPECT_EQ(onto_socket.err, "");
  // The reader sees the end of the stream only when no copy of this end is open. Left open here,
  // it would make the loop below block forever after the document. The document is short enough to
  // wait in the socket's buffer until then.
  close(sockets[0]);
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = read(sockets[1], buffer, sizeof buffer)) > 0)
    got.append(buffer, n);
  close(sockets[1]);
  EXPECT_EQ(got, document);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Closed before the run starts, so that the first write already finds no reader. By default the
  // SIGPIPE of such a write would kill the process silently, but the run has to report the error
  // and exit with 255.
  close(pipe_fds[0]);
  const RunResult onto_pipe = box.run_prepared(
      {"-u", "-o", "-", "form.dat"}, [&] { dup2(pipe_fds[1], STDOUT_FILENO); });
  close(pipe_fds[1]);
  EXPECT_EQ(onto_pipe.status, 255);
  EXPECT_EQ(onto_pipe.err,
            "Mervale: could not write standard output: Broken pipe.\n");
}

TEST(DataOut, AClosedStandardStreamIsAFailureNeverAnEmptyForm) {
  // The statuses differ by case: a document that can't be delivered gives 255, while --help
  // without an output and data that can't be opened give 1.
  const struct {
    std::string label;
    int closed;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"a document for a closed standard output",
       STDOUT_FILENO,
       {"-u", "-o", "-", "form.dat"},
       255,
       "Mervale: could not write standard output: Bad file descriptor.\n"},
      {"--help onto a closed standard output",
       STDOUT_FILENO,
       {"--help"},
       1,
       "Mervale: could not write standard output: Bad file descriptor.\n"},
      {"data from a closed standard input",
       STDIN_FILENO,
       {"-u", "-c", "-o", "out.csv", "-"},
       1,
       "Mervale: could not open data file standard input: Bad file "
       "descriptor.\n"},
  };
  for (const auto& c : cases) {
    Sandbox box;
    box.use_default_viewer();
    box.put("form.dat", "a=1");
    // As `mervale ... >&-` or `<&-` in a shell leaves it.
    const int closed = c.closed;
    // Closing is not the same as redirecting to /dev/null. The system gives the lowest free number
    // to the next file opened, so a file the program opens for itself could take the place of the
    // closed stream.
    const RunResult r = box.run_prepared(c.args, [closed] { close(closed); });
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    EXPECT_EQ(box.viewer_log(), "(viewer not started)") << c.label;
  }
}

TEST(DataOut, MuttShowsTheFieldsInlineThroughTheMailcapLine) {
  if (!have_command("mutt") || !have_command("tmux")) {
    GTEST_SKIP() << "mutt and tmux are needed to see mutt's inline view";
  }
  Sandbox box;
  box.use_default_viewer();
  // The packaged mailcap, with the program found through PATH as there.
  const std::string mailcap = box.root.file("mailcap");
  // The packaged file itself is used, so a change to its line is tested here. It names the program
  // without a path, which is why PATH below begins with the sandbox's program directory.
  std::filesystem::copy_file(MERVALE_TEST_SOURCE_DIR "/../examples/mailcap",
                             mailcap);
  const std::string muttrc = box.root.file("muttrc");
  write_file(muttrc, "set mailcap_path=" + mailcap +
                         "\nauto_view application/x-www-form-urlencoded\n"
                         "set folder=" +
                         box.root.path +
                         "\nset mbox_type=mbox\nset sort=date\n"
                         "set pager_stop=yes\nset implicit_autoview=no\n"
                         "set wait_key=no\n");
  const std::string mbox = box.root.file("inbox");
  // The mbox format needs the "From " line first and an empty line at the end. The message has a
  // plain part and a form part, and only the second goes through the mailcap line.
  write_file(mbox,
             "From form@example.com Mon Jan  1 00:00:00 2024\n"
             "From: form@example.com\nTo: me@example.com\n"
             "Subject: order\nDate: Mon, 1 Jan 2024 00:00:00 +0000\n"
             "MIME-Version: 1.0\n"
             "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
             "--b\nContent-Type: text/plain\n\nA submission.\n\n"
             "--b\nContent-Type: application/x-www-form-urlencoded\n\n"
             "Form_Name=order&qty=2&item=red+shoe&note=ring%0D%0Atwice\n"
             "--b--\n\n");
  // The process id keeps sessions of test programs running at the same time apart, since tmux
  // refuses a name already in use.
  const std::string session = "mervale-mutt-" + std::to_string(getpid());
  // The session is detached and its size fixed, so the test needs no terminal and the screen has
  // room for the lines sought. quote() makes the whole mutt command one argument for tmux, and -n
  // keeps the system's own mutt settings out.
  const std::string start =
      "tmux new-session -d -s " + session + " -x 100 -y 40 " +
      quote("env PATH=" + box.program_dir +
            ":/usr/bin:/bin HOME=" + box.root.file("home") +
            " TERM=xterm mutt -n -F " + muttrc + " -f " + mbox);
  ASSERT_EQ(std::system(start.c_str()), 0);
  const std::string capture = box.root.file("screen");
  auto screen = [&]() {
    std::system(("tmux capture-pane -p -t " + session + " > " + quote(capture))
                    .c_str());
    return read_file(capture);
  };
  // Tries up to 100 times with 100 ms between, about ten seconds plus the time of the captures,
  // and returns as soon as the text is seen.
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const bool listed = wait_for("order");
  // "order" is the subject in mutt's index, so the key is sent only once the list is drawn.
  // "Converted by" begins the last line of the converted text, so by then the lines above it have
  // been written too.
  if (listed) std::system(("tmux send-keys -t " + session + " Enter").c_str());
  const bool shown = listed && wait_for("Converted by");
  const std::string shown_screen = screen();
  // The session is ended before the assertions, which return from the test on failure and would
  // leave tmux and mutt running. The screen is captured before that, since afterwards there is
  // nothing to show.
  std::system(("tmux kill-session -t " + session + " 2> /dev/null").c_str());
  ASSERT_TRUE(listed) << shown_screen;
  ASSERT_TRUE(shown) << shown_screen;
  for (const char* line : {"Form_Name: order", "qty: 2", "item: red shoe",
                           "Converted by Mervale 1.2"}) {
    EXPECT_NE(shown_screen.find(line), std::string::npos) << line << " in:\n"
                                                          << shown_screen;
  }
  EXPECT_EQ(shown_screen.find("Error!"), std::string::npos) << shown_screen;
}

}  // namespace
