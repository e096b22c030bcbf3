// The built mervale against files that change or fail while it runs: a
// data file that grows or is cut short, a template cut short, reads that
// fail with EIO. The document holds the file as it was when the run took
// its size, or as far as it still was there, and never a byte from
// anywhere else; a failed read is a failure, never a short document that
// looks whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/version.h"
#include "sandbox.h"
#include "test_files.h"

extern char** environ;

namespace {

const char kNoData[] =
    "Error!\r\n\r\nCould not open data file.\r\nConverted "
    "by " MERVALE_VERSION_TEXT "\r\n";

// The document that a plain run gives for this data file and template
// ("" for none), in a sandbox of its own: what a run on a file that
// changed under it must give when the file was this from the start.
std::string document_for(const std::string& data, const std::string& layout) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", data);
  if (!layout.empty()) box.put("order.mvt", layout);
  const RunResult r = box.run({"-o", "out.txt", "form.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(box.prog("out.txt"));
}

#ifdef MERVALE_RUN_HOOK
TEST(ChangingFiles, TheDocumentHoldsTheFileAsItWasOrAsFarAsItWasThere) {
  struct Case {
    std::string label;
    std::string data;
    std::string layout;       // order.mvt; "" for none
    std::string at;           // when the file changes (run_hook.cc)
    std::string file;         // which file changes
    std::string cut;          // cut to this size, or
    std::string append;       // these bytes appended
    std::string data_then;    // the data file the document is of
    std::string layout_then;  // the template it is of
  };
  const std::string big_name(1 << 20, 'n');
  const std::string big_template = [] {
    std::string text;
    while (text.size() < (1u << 20))
      text += "item and more ";
    return text;
  }();
  const std::string page_of_data = "a=" + std::string(4094, 'x');
  const Case cases[] = {
      {"bytes appended once the data file is mapped are not data", "a=1&b=2",
       "", "madvise:1", "form.dat", "", "&late=appended", "a=1&b=2", ""},
      {"nor when the data file fills whole pages", page_of_data, "",
       "madvise:1", "form.dat", "", "&late=appended", page_of_data, ""},
      {"a data file cut short after the scan, inside a value",
       "a=1&b=2&c=3456&d=4", "", "open:default.mvr", "form.dat", "12", "",
       "a=1&b=2&c=34", ""},
      {"a large data file cut short after the scan, inside a field name",
       "a=1&b=2&" + big_name + "=v&z=1", "", "open:default.mvr", "form.dat",
       "5000", "", ("a=1&b=2&" + big_name).substr(0, 5000), ""},
      {"a large data file cut short before the scan",
       "a=1&b=2&" + big_name + "=v&z=1", "", "madvise:1", "form.dat", "5000",
       "", ("a=1&b=2&" + big_name).substr(0, 5000), ""},
      {"a template cut short once it is mapped", "Form_Name=order&item=shoe",
       big_template, "madvise:2", "order.mvt", "5003", "",
       "Form_Name=order&item=shoe", big_template.substr(0, 5003)},
      {"a template cut short while the document is written: it was read whole",
       "Form_Name=order&item=shoe", big_template, "write:1", "order.mvt",
       "5003", "", "Form_Name=order&item=shoe", big_template},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.use_default_viewer();
    box.put("form.dat", c.data);
    if (!c.layout.empty()) box.put("order.mvt", c.layout);
    const std::string loaded = box.root.file("hook-loaded");
    const std::string acted = box.root.file("hook-acted");
    box.env = {"LD_PRELOAD=" MERVALE_RUN_HOOK,
               // The sanitizers' runtime wants to be loaded first.
               "ASAN_OPTIONS=verify_asan_link_order=0",
               "MERVALE_HOOK_AT=" + c.at,
               "MERVALE_HOOK_FILE=" + box.prog(c.file),
               "MERVALE_HOOK_LOADED=" + loaded, "MERVALE_HOOK_MARK=" + acted};
    box.env.push_back(c.cut.empty() ? "MERVALE_HOOK_APPEND=" + c.append
                                    : "MERVALE_HOOK_CUT=" + c.cut);
    const RunResult r = box.run({"-o", "out.txt", "form.dat"});
    if (!file_exists(loaded)) {
      GTEST_SKIP() << "a library can't be preloaded into a run here";
    }
    ASSERT_TRUE(file_exists(acted)) << c.label << ": the file never changed";
    EXPECT_EQ(r.status, 0) << c.label;
    EXPECT_EQ(r.err, "") << c.label;
    const std::string document = read_file(box.prog("out.txt"));
    EXPECT_EQ(document.find('\0'), std::string::npos) << c.label;
    EXPECT_TRUE(document == document_for(c.data_then, c.layout_then))
        << c.label << ": " << document.size() << " bytes\n"
        << visible(document.substr(0, 300));
  }
}
#endif

// A file system whose reads fail past 1 MiB (eio_fs.py), mounted for the
// test's life; skipped where FUSE can't be had.
class FailingFileSystem {
 public:
  explicit FailingFileSystem(const Sandbox& box)
      : source_(box.root.file("failing-source")),
        mount_(box.root.file("failing")) {
    std::filesystem::create_directories(source_);
    std::filesystem::create_directories(mount_);
  }
  ~FailingFileSystem() {
    if (pid_ <= 0) return;
    const std::string unmount = "fusermount3 -u " + quote(mount_) +
                                " 2> /dev/null || fusermount -u " +
                                quote(mount_) + " 2> /dev/null || umount " +
                                quote(mount_) + " 2> /dev/null";
    if (std::system(unmount.c_str()) != 0) kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  void put(const std::string& name, const std::string& contents) const {
    write_file(source_ + "/" + name, contents);
  }
  std::string file(const std::string& name) const {
    return mount_ + "/" + name;
  }
  // Mounts what was put; the reason why not where it can't be.
  std::string mount(const std::string& probe_name) {
    if (!file_exists("/dev/fuse")) return "no /dev/fuse here";
    if (std::system("/usr/bin/python3 -c 'import fusepy' 2> /dev/null") != 0) {
      return "no python3-fusepy here";
    }
    std::vector<std::string> words = {"/usr/bin/python3",
                                      MERVALE_TEST_SOURCE_DIR "/eio_fs.py",
                                      source_, std::to_string(1 << 20), mount_};
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) !=
        0) {
      pid_ = 0;
      return "python3 could not be started";
    }
    for (int i = 0; i < 100; ++i) {
      if (file_exists(file(probe_name))) return "";
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return "a FUSE file system can't be mounted here";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "the FUSE file system did not come up";
  }

 private:
  std::string source_;
  std::string mount_;
  pid_t pid_ = 0;
};

TEST(ChangingFiles, AReadThatFailsIsAFailureNeverAShortDocument) {
  Sandbox box;
  box.use_default_viewer();
  FailingFileSystem failing(box);
  failing.put("form.dat", "a=1&b=2&big=" + std::string(2 << 20, 'x'));
  std::string layout;
  while (layout.size() < (2u << 20))
    layout += "item and more ";
  failing.put("order.mvt", layout);
  const std::string why = failing.mount("order.mvt");
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string data = failing.file("form.dat");
  const std::string said = "Mervale: could not read data file \"" + data +
                           "\": Input/output error.\n";

  // Saved: the error document in the file, and status 1.
  RunResult r = box.run({"-o", "out.txt", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, said);
  EXPECT_EQ(read_file(box.prog("out.txt")), kNoData);
  // Shown: the viewer shows the error document, and the run still fails.
  r = box.run({data});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, said);
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n");
  EXPECT_EQ(box.viewed(), kNoData);

  // A template that fails to read counts as none, and the message says so.
  box.put("form.dat", "Form_Name=order&item=shoe");
  std::filesystem::create_symlink(failing.file("order.mvt"),
                                  box.prog("order.mvt"));
  r = box.run({"-o", "listed.txt", "form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Mervale: could not read template \"" +
                       box.prog("order.mvt") +
                       "\": Input/output error; the fields are listed "
                       "instead.\n");
  EXPECT_EQ(read_file(box.prog("listed.txt")),
            "Form results\r\n\r\nForm_Name: order\r\nitem: shoe\r\n\r\n"
            "Converted by " MERVALE_VERSION_TEXT "\r\n");
}

}  // namespace
