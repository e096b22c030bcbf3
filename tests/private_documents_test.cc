// The documents hold what strangers typed about themselves: each file the
// built mervale makes is its user's alone, from its first byte, whatever the
// umask; a run ended by a signal leaves nothing half-written behind; a
// cache folder others could write is taken back; and -o never writes
// through what another user planted in a shared directory. Run as an
// ordinary user (as nobody when the tests run as root).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/version.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

const char kPlainAB[] =
    "Form results\r\n\r\na: 1\r\nb: 2\r\n\r\nConverted by " MERVALE_VERSION_TEXT
    "\r\n";

int mode_of(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The entries of `dir` other than `except`.
std::vector<std::string> entries_of(const std::string& dir,
                                    const std::vector<std::string>& except) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    bool kept = false;
    for (const std::string& e : except)
      kept = kept || e == name;
    if (!kept) names.push_back(name);
  }
  return names;
}

// A sandbox whose runs are an ordinary user's, with HOME in the sandbox.
struct UserBox {
  Sandbox box;
  Sandbox::Launch launch;
  std::string home;
  bool ready = false;

  UserBox() {
    home = box.root.file("home");
    std::filesystem::create_directories(home);
    box.put("form.dat", "a=1&b=2");
    launch.env = {"HOME=" + home, "PATH=/usr/bin:/bin"};
  }
  // A folder for documents, holding kept.txt ("old", 0644); its path.
  std::string output_folder() const {
    const std::string out = box.root.file("out");
    std::filesystem::create_directories(out);
    write_file(out + "/kept.txt", "old");
    chmod((out + "/kept.txt").c_str(), 0644);
    return out;
  }
  // Call once everything is in place: the files become the user's.
  bool become_user() {
    ready = box.as_ordinary_user(launch);
    return ready;
  }
  RunResult run(const std::vector<std::string>& args, int umask = 0) {
    Sandbox::Launch l = launch;
    l.args = args;
    l.umask = umask;
    return box.finish(box.start(l));
  }
};

TEST(PrivateDocuments, EveryNewDocumentIsTheUsersAloneWhateverTheUmask) {
  UserBox u;
  u.box.use_default_viewer();
  const std::string out = u.output_folder();
  // A user's own cache folder that others may write, as a careless umask
  // or a hand left it.
  const std::string cache = u.home + "/.cache/mervale";
  std::filesystem::create_directories(cache);
  std::filesystem::create_directories(u.home + "/.config/mervale");
  write_file(u.home + "/.config/mervale/default.mvr",
             "READER: " + quote(u.box.viewer) + "\n");
  if (!u.become_user()) GTEST_SKIP() << "no ordinary user to run as here";
  ASSERT_EQ(chmod(cache.c_str(), 0777), 0);

  // Under umask 0 each new file would be 0666 if it took the umask's word.
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string document;
    int mode;
  };
  const Case cases[] = {
      {"the default document beside the program",
       {"form.dat"},
       u.box.prog("formdata.txt"),
       0600},
      {"a new -o file",
       {"-o", out + "/new.txt", "form.dat"},
       out + "/new.txt",
       0600},
      {"a -d file", {"-d", out, "form.dat"}, out + "/formAA.AAA", 0600},
      {"a new -a log",
       {"-a", out + "/log.txt", "form.dat"},
       out + "/log.txt",
       0600},
      {"-o over a file keeps its mode",
       {"-o", out + "/kept.txt", "form.dat"},
       out + "/kept.txt",
       0644},
  };
  for (const Case& c : cases) {
    const RunResult r = u.run(c.args);
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(mode_of(c.document), c.mode) << c.label;
    EXPECT_EQ(read_file(c.document), kPlainAB) << c.label;
  }

  // With the reader file the user's own, the default document goes to the
  // cache, whose folder is made the user's alone again.
  std::filesystem::remove(u.box.prog("default.mvr"));
  const RunResult r = u.run({"form.dat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(cache), 0700);
  EXPECT_EQ(mode_of(cache + "/formdata.txt"), 0600);
  EXPECT_EQ(read_file(cache + "/formdata.txt"), kPlainAB);
}

#ifdef MERVALE_RUN_HOOK
TEST(PrivateDocuments, ASignalLeavesNoUnfinishedDocumentAndEndsTheRunByIt) {
  struct Case {
    std::string label;
    int signal;
    std::vector<std::string> args;  // "OUT" stands for the output folder
    std::string unfinished;  // the file being written; "." for the hidden one
    // A form large enough that its rows are decoded on two threads, the
    // one beside still at work when the first block is written.
    bool large = false;
  };
  const Case cases[] = {
      {"SIGTERM while -o replaces a file",
       SIGTERM,
       {"-o", "OUT/kept.txt"},
       "."},
      {"SIGINT while -d writes its file", SIGINT, {"-d", "OUT"}, "formAA.AAA"},
      {"SIGHUP while -o replaces a file", SIGHUP, {"-o", "OUT/kept.txt"}, "."},
      {"SIGTERM while -o writes a large form's rows in parts",
       SIGTERM,
       {"-u", "-o", "OUT/kept.txt"},
       ".",
       true},
  };
  std::string large_form;
  while (large_form.size() < (3u << 20))
    large_form += "message=Hello%0D%0Athere%2C+friend+" +
                  std::to_string(large_form.size()) + "&";
  for (const Case& c : cases) {
    UserBox u;
    u.box.use_default_viewer();
    if (c.large) u.box.put("form.dat", large_form);
    const std::string out = u.output_folder();
    const std::string loaded = u.box.root.file("hook-loaded");
    // A copy the ordinary user can read wherever the build tree lies.
    const std::string hook = u.box.root.file("run_hook.so");
    std::filesystem::copy_file(MERVALE_RUN_HOOK, hook);
    if (!u.become_user()) GTEST_SKIP() << "no ordinary user to run as here";
    Sandbox::Launch l = u.launch;
    // Stopped at its first write: the document is about to be written.
    l.env.insert(l.env.end(),
                 {"LD_PRELOAD=" + hook, "ASAN_OPTIONS=verify_asan_link_order=0",
                  "MERVALE_HOOK_AT=write:1", "MERVALE_HOOK_STOP=1",
                  "MERVALE_HOOK_LOADED=" + loaded});
    for (const std::string& a : c.args)
      l.args.push_back(a.rfind("OUT", 0) == 0 ? out + a.substr(3) : a);
    l.args.push_back("form.dat");
    const pid_t pid = u.box.start(l);
    ASSERT_GT(pid, 0);
    int raw;
    ASSERT_EQ(waitpid(pid, &raw, WUNTRACED), pid);
    if (!WIFSTOPPED(raw)) {
      if (!file_exists(loaded)) {
        GTEST_SKIP() << "a library can't be preloaded into a run here";
      }
      FAIL() << c.label << ": the run never stopped at a write";
    }
    // The unfinished document is there, and no one else may read it.
    const std::vector<std::string> made = entries_of(out, {"kept.txt"});
    ASSERT_EQ(made.size(), 1u) << c.label;
    if (c.unfinished == ".") {
      EXPECT_EQ(made[0][0], '.') << c.label;
    } else {
      EXPECT_EQ(made[0], c.unfinished) << c.label;
    }
    EXPECT_EQ(mode_of(out + "/" + made[0]), 0600) << c.label;
    kill(pid, c.signal);
    kill(pid, SIGCONT);
    const RunResult r = u.box.finish(pid);
    EXPECT_EQ(r.signal, c.signal) << c.label;
    EXPECT_EQ(entries_of(out, {"kept.txt"}), std::vector<std::string>{})
        << c.label;
    EXPECT_EQ(read_file(out + "/kept.txt"), "old") << c.label;
    EXPECT_EQ(mode_of(out + "/kept.txt"), 0644) << c.label;
  }
}
#endif

TEST(PrivateDocuments,
     OutputNeverGoesThroughWhatAnotherUserPlantedInASharedDir) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting a file of another user needs root";
  }
  UserBox u;
  u.box.use_default_viewer();
  const std::string shared = u.box.root.file("shared");
  const std::string target = u.box.root.file("victim.txt");
  write_file(target, "the victim's own");
  if (!u.become_user()) GTEST_SKIP() << "no ordinary user to run as here";
  // Made after the sandbox became the user's: the shared folder is root's,
  // as /tmp is, and the planted entries another user's.
  std::filesystem::create_directories(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const uid_t stranger = static_cast<uid_t>(u.launch.uid) - 1;
  ASSERT_EQ(symlink(target.c_str(), (shared + "/link.txt").c_str()), 0);
  ASSERT_EQ(lchown((shared + "/link.txt").c_str(), stranger, stranger), 0);
  ASSERT_EQ(mkfifo((shared + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(chown((shared + "/fifo").c_str(), stranger, stranger), 0);
  for (const std::string name : {"link.txt", "fifo"}) {
    const std::string planted = shared + "/" + name;
    for (const std::string option : {"-o", "-a"}) {
      const RunResult r = u.run({option, planted, "form.dat"}, 022);
      EXPECT_EQ(r.status, 255) << option << " " << name;
      EXPECT_EQ(r.err, "Mervale: refusing to write through \"" + planted +
                           "\", which another user owns in a shared "
                           "directory.\n")
          << option << " " << name;
    }
  }
  EXPECT_EQ(read_file(target), "the victim's own");
  // One's own link there is written through as any link given by -o.
  ASSERT_EQ(
      lchown((shared + "/link.txt").c_str(), static_cast<uid_t>(u.launch.uid),
             static_cast<gid_t>(u.launch.gid)),
      0);
  ASSERT_EQ(chown(target.c_str(), static_cast<uid_t>(u.launch.uid),
                  static_cast<gid_t>(u.launch.gid)),
            0);
  const RunResult r = u.run({"-o", shared + "/link.txt", "form.dat"}, 022);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), kPlainAB);
}

}  // namespace
