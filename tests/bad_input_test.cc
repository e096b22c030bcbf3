// Whatever bytes the data, reader and template files hold, mervale gives a
// document, a clear message with exit status 255, or the documented silent
// fall-back: never a crash, a hang or a clobbered file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "common/version.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

// Counts matches that don't overlap, since each search resumes behind the whole of the last match:
// "aa" is found once in "aaa". `piece` must not be empty, or the search would never move on.
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos;
       p = text.find(piece, p + piece.size())) {
    ++n;
  }
  return n;
}

TEST(BadInput, RandomBytesGiveADocument) {
  Sandbox box;
  box.use_default_viewer();
  std::mt19937 random(20261222);
  for (int round = 0; round < 20; ++round) {
    // The length runs from 1 to 5000, so the data is never empty. The seed is fixed, so the round
    // number in a failure message is enough to find the same bytes again.
    std::string data(1 + random() % 5000, '\0');
    for (char& c : data)
      c = static_cast<char>(random());
    box.put("form.dat", data);
    RunResult r = box.run({"-h", "-o", "out.htm", "form.dat"});
    ASSERT_EQ(r.status, 0) << "round " << round;
    EXPECT_EQ(r.out, "") << "round " << round;
    EXPECT_EQ(r.err, "") << "round " << round;
    std::string doc = read_file(box.prog("out.htm"));
    // Bytes that are not ASCII make the page say its character set.
    EXPECT_EQ(doc.rfind("<html><head>", 0), 0u);
    EXPECT_NE(doc.find("<title>Form results</title>"), std::string::npos);
    EXPECT_NE(doc.find("</body></html>\r\n"), std::string::npos);
  }
}

TEST(BadInput, AMillionAmpersandsGiveAMillionAndOneRows) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", std::string(1000000, '&'));
  ASSERT_EQ(box.run({"-u", "-o", "out.txt", "form.dat"}).status, 0);
  // Neighbouring rows share a line break and count_of steps past it, so it sees every other row:
  // 1, 3, 5 and so on up to 1000001, which makes 500001 matches for 1000001 rows.
  EXPECT_EQ(count_of(read_file(box.prog("out.txt")), "\n: \n"), 500001u);
}

TEST(BadInput, ALargeDataFileIsConvertedWhole) {
  Sandbox box;
  box.use_default_viewer();
  // 200 MiB: one value of 200 MiB minus the name, '+' for every space.
  const std::size_t size = 200u << 20;
  {
    // The enclosing block closes the stream, and so flushes the last bytes, before mervale reads
    // the file.
    std::ofstream out(box.prog("form.dat"), std::ios::binary);
    out << "big=";
    std::string chunk(1 << 20, 'x');
    chunk[100] = '+';
    // Counting starts at 4 for the "big=" already written, and the last chunk is cut to 1048572
    // bytes so that the file ends at exactly 209715200.
    for (std::size_t written = 4; written < size; written += chunk.size()) {
      out.write(chunk.data(), std::min(chunk.size(), size - written));
    }
  }
  ASSERT_EQ(box.run({"-u", "-o", "out.txt", "form.dat"}).status, 0);
  struct stat st;
  ASSERT_EQ(stat(box.prog("out.txt").c_str(), &st), 0);
  // Everything in the document but the value. Each '+' becomes one space, so the value keeps its
  // length of size - 4, and the size can be checked without reading the document into memory.
  const std::size_t frame =
      std::string("Form results\n\nbig: \n\nConverted by " MERVALE_VERSION_TEXT
                  "\n")
          .size();
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), size - 4 + frame);
}

TEST(BadInput, AwkwardReaderFiles) {
  Sandbox box;
  box.put("form.dat", "a=1");
  // Only carriage returns: no READER, nothing written.
  box.put("default.mvr", std::string(100000, '\r'));
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Mervale: no READER line in \"" + box.prog("default.mvr") +
                       "\"; no document written.\n");
  EXPECT_FALSE(file_exists(box.prog("formdata.txt")));
  // 100 MiB without a line break: the READER lookup gives up on the long
  // line, which counts as an empty viewer command.
  {
    std::ofstream out(box.prog("default.mvr"), std::ios::binary);
    std::string chunk(1 << 20, 'r');
    for (int i = 0; i < 100; ++i)
      out.write(chunk.data(), chunk.size());
  }
  r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  // Unlike a missing READER, an empty viewer command doesn't stop the document from being written,
  // only the viewer from being started.
  EXPECT_EQ(r.err, "Mervale: no viewer command given; the document is in \"" +
                       box.prog("formdata.txt") + "\".\n");
  EXPECT_TRUE(file_exists(box.prog("formdata.txt")));
}

TEST(BadInput, ALargeTemplateIsSubstitutedWhole) {
  Sandbox box;
  box.use_default_viewer();
  // Form_Name picks big.mvt, and the empty value of x removes its name from the text, which leaves
  // two spaces in the expected line.
  box.put("form.dat", "Form_Name=big&NAME=Ann&x=");
  std::string tmpl;
  std::string expected;
  while (tmpl.size() < (10u << 20)) {
    tmpl += "Dear NAME, your order x is here.\n";
    expected += "Dear Ann, your order  is here.\n";
  }
  box.put("big.mvt", tmpl);
  ASSERT_EQ(box.run({"-o", "out.txt", "form.dat"}).status, 0);
  // Compared as a bool, because EXPECT_EQ would print both strings of 10 MiB on a mismatch.
  EXPECT_TRUE(read_file(box.prog("out.txt")) == expected);
}

TEST(BadInput, ATemplateThatWouldGrowWithoutBoundFallsBackToTheLayout) {
  Sandbox box;
  box.use_default_viewer();
  // A million occurrences of a 100-byte value: 100 MB from 1 MiB.
  const std::string value(100, 'x');
  box.put("form.dat", "Form_Name=f&a=" + value);
  box.put("f.mvt", std::string(1 << 20, 'a'));
  RunResult r = box.run({"-u", "-o", "out.txt", "form.dat"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Mervale: template \"" + box.prog("f.mvt") +
                       "\" would give too large a document; the fields are "
                       "listed instead.\n");
  EXPECT_EQ(read_file(box.prog("out.txt")),
            "Form results\n\nForm_Name: f\na: " + value +
                "\n\nConverted by " MERVALE_VERSION_TEXT "\n");
}

TEST(BadInput, ABodyThatEndsWithAnAmpersandAtAPageEnd) {
  // The mapping ends with the last byte, a '&': nothing behind it is read.
  Sandbox box;
  box.use_default_viewer();
  std::string data;
  // Four bytes a round reach exactly 8388608, a whole number of pages. With a length that ended
  // inside a page, the rest of that page would be readable and could hide a read past the end.
  while (data.size() < (std::size_t{8} << 20))
    data += "a=b&";
  box.put("form.dat", data);
  RunResult r = box.run({"-u", "-o", "out.txt", "form.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = read_file(box.prog("out.txt"));
  std::size_t rows = 0;
  // The match is 6 characters long but the search moves on by 5, so that the line break that ends
  // one row can also open the next; count_of would miss every other row here.
  for (std::size_t at = out.find("\na: b\n"); at != std::string::npos;
       at = out.find("\na: b\n", at + 5)) {
    ++rows;
  }
  EXPECT_EQ(rows, data.size() / 4);
  const std::string footer = "Converted by " MERVALE_VERSION_TEXT "\n";
  EXPECT_EQ(out.compare(out.size() - footer.size(), footer.size(), footer), 0);
}

TEST(BadInput, FieldsThatRepeatTheirNameNoLongerDoubleTheTemplate) {
  Sandbox box;
  box.use_default_viewer();
  std::string data = "Form_Name=f";
  for (int i = 0; i < 64; ++i)
    data += "&a=aa";
  box.put("form.dat", data);
  // Replacing field by field would find the name a again inside each inserted "aa", and so double
  // the text with each further field.
  box.put("f.mvt", "a");
  RunResult r = box.run({"-u", "-o", "out.txt", "form.dat"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Every value once, joined; none is searched for the name again.
  std::string joined = "aa";
  for (int i = 1; i < 64; ++i)
    joined += ", aa";
  // 64 values and 63 separators make 254 bytes, with no layout around them: the template is the
  // whole document.
  EXPECT_EQ(read_file(box.prog("out.txt")), joined);
}

TEST(BadInput, AFullDiskIsReportedAndTheViewerNotStarted) {
  Sandbox box;
  box.use_default_viewer();
  const std::string small = box.root.file("small");
  const std::string unmounted = mount_small_disk(small);
  if (!unmounted.empty()) GTEST_SKIP() << unmounted;
  box.put("form.dat", "big=" + std::string(1 << 20, 'x'));
  // An old document that the failed run must leave as it was.
  const std::string old_document = std::string(20000, 'o') + "\n";
  write_file(small + "/out.txt", old_document);
  RunResult r = box.run({"-o", small + "/out.txt", "form.dat"});
  RunResult d = box.run({"-d", small, "form.dat"});
  // What is needed from the disk is read before it is unmounted, and the checks wait until after,
  // so that none can end the test with the disk still mounted.
  const std::string kept = read_file(small + "/out.txt");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(small)) {
    left.push_back(entry.path().filename().string());
  }
  umount_small_disk(small);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Mervale: could not write output file \"" + small +
                       "/out.txt\": No space left on device.\n");
  EXPECT_TRUE(kept == old_document) << kept.size() << " bytes";
  EXPECT_EQ(d.status, 255);
  // Neither the temporary file of the -o run nor the new file of the -d run may be left.
  EXPECT_EQ(left, std::vector<std::string>{"out.txt"});
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

}  // namespace
