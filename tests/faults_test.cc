// The built mervale against what a hostile or unlucky system does to it:
// many runs at once on one document, a link planted under the document's
// name, FIFOs and devices where files should be, standard streams closed or
// going nowhere. Each run must give a whole document or a clear failure,
// never hang, and never die without a word.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/version.h"
#include "sandbox.h"
#include "test_files.h"

extern char** environ;

namespace {

const char kPlainAB[] =
    "Form results\r\n\r\na: 1\r\nb: 2\r\n\r\nConverted by " MERVALE_VERSION_TEXT
    "\r\n";

// The default layout of one field, in CR LF lines.
std::string layout_of(const std::string& name, const std::string& value) {
  return "Form results\r\n\r\n" + name + ": " + value +
         "\r\n\r\nConverted by " MERVALE_VERSION_TEXT "\r\n";
}

// Runs `command` through the shell; returns its exit status, or -1.
int shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names in `dir` that start with a point: where unfinished documents
// would be left.
std::vector<std::string> hidden_files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

TEST(Faults, ParallelRunsEachShowAWholeDocument) {
  Sandbox box;
  // A viewer that keeps a copy of each document it is shown, under a name
  // of its own.
  const std::string copier = box.tools_dir + "/copier";
  write_file(copier,
             "#!/bin/sh\n"
             "cat \"$1\" > \"$(dirname \"$0\")/seen.$$\"\n");
  chmod(copier.c_str(), 0755);
  box.put("default.mvr", "READER: " + quote(copier) + "\n");
  constexpr int kRuns = 100;
  std::vector<std::string> expected;
  for (int i = 0; i < kRuns; ++i) {
    // Sizes from a few bytes to several of the writer's blocks.
    const std::string pad(static_cast<std::size_t>(i) * 7919 % 900000,
                          static_cast<char>('a' + i % 26));
    box.put("d" + std::to_string(i) + ".dat", "pad=" + pad);
    expected.push_back(layout_of("pad", pad));
  }
  std::string command = "cd " + quote(box.program_dir) + " && for i in";
  for (int i = 0; i < kRuns; ++i)
    command += " " + std::to_string(i);
  command += "; do (./mervale d$i.dat < /dev/null; echo $? > " +
             quote(box.tools_dir) + "/status.$i) & done 2> /dev/null; wait";
  ASSERT_EQ(shell(command), 0);

  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(read_file(box.tools_dir + "/status." + std::to_string(i)), "0\n")
        << "run " << i;
  }
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(box.tools_dir)) {
    if (entry.path().filename().string().rfind("seen.", 0) != 0) continue;
    ++seen;
    const std::string doc = read_file(entry.path().string());
    bool whole = false;
    for (const std::string& e : expected)
      whole = whole || doc == e;
    EXPECT_TRUE(whole) << entry.path() << " holds " << doc.size()
                       << " bytes that are no run's whole document";
  }
  EXPECT_EQ(seen, kRuns);
  EXPECT_EQ(hidden_files(box.program_dir), std::vector<std::string>{});
}

TEST(Faults, APlantedLinkIsReplacedNeverFollowed) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  const std::string victim = box.root.file("victim");
  write_file(victim, "precious");
  ASSERT_EQ(symlink(victim.c_str(), box.prog("formdata.txt").c_str()), 0);
  RunResult r = box.run({"form.dat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(is_regular_file(box.prog("formdata.txt")));
  EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB);
  EXPECT_EQ(box.viewed(), kPlainAB);
}

TEST(Faults, ExplicitOutputIsReplacedOrWrittenInPlaceByWhatItNames) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  const std::string target = box.root.file("target");
  write_file(target, "old");
  const std::string out = box.root.file("out");

  // A regular file is replaced by a new one with its permission bits.
  write_file(out, "old contents");
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  struct stat before;
  ASSERT_EQ(stat(out.c_str(), &before), 0);
  EXPECT_EQ(box.run({"-o", out, "form.dat"}).status, 0);
  struct stat after;
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(read_file(out), kPlainAB);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);
  // Run by root on another user's file, the new file is that user's too.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    EXPECT_EQ(box.run({"-o", out, "form.dat"}).status, 0);
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }

  // Nothing of that name: a new file for the user alone, whatever the
  // umask.
  std::filesystem::remove(out);
  EXPECT_EQ(box.run({"-o", out, "form.dat"}).status, 0);
  ASSERT_EQ(stat(out.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_EQ(read_file(out), kPlainAB);

  // A link given by -o is written through, and stays a link.
  std::filesystem::remove(out);
  ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
  EXPECT_EQ(box.run({"-o", out, "form.dat"}).status, 0);
  EXPECT_FALSE(is_regular_file(out));
  EXPECT_EQ(read_file(target), kPlainAB);

  // A device: /dev/stdout is written in place, here into a file.
  const std::string captured = box.root.file("captured");
  EXPECT_EQ(shell("cd " + quote(box.program_dir) +
                  " && ./mervale -o /dev/stdout form.dat < /dev/null > " +
                  quote(captured)),
            0);
  EXPECT_EQ(read_file(captured), kPlainAB);

  // A FIFO is written in place, to whoever reads it.
  const std::string fifo = box.root.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(shell("cat " + quote(fifo) + " > " + quote(captured) + " & cd " +
                  quote(box.program_dir) + " && ./mervale -o " + quote(fifo) +
                  " form.dat < /dev/null; status=$?; wait; exit $status"),
            0);
  EXPECT_EQ(read_file(captured), kPlainAB);
  EXPECT_EQ(hidden_files(box.root.path), std::vector<std::string>{});
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

TEST(Faults, FifosAndDevicesAsReaderFilesAndTemplatesAreNotRead) {
  struct Case {
    std::string label;
    std::vector<std::string> fifos;
    std::map<std::string, std::string> links;  // name in the program dir
    bool document;  // false: no READER anywhere, so nothing is written
  };
  const Case cases[] = {
      {"FIFO as the form's reader file", {"order.mvr"}, {}, true},
      {"FIFO as the form's template", {"order.mvt"}, {}, true},
      {"FIFO as both", {"order.mvr", "order.mvt"}, {}, true},
      {"template linked to /dev/zero", {}, {{"order.mvt", "/dev/zero"}}, true},
      {"reader file linked to /dev/zero",
       {},
       {{"order.mvr", "/dev/zero"}},
       true},
      {"FIFO as default.mvr, no other reader file", {"default.mvr"}, {}, false},
  };
  if (!have_command("timeout")) {
    GTEST_SKIP() << "no timeout command here to keep a hanging run in bounds";
  }
  for (const Case& c : cases) {
    Sandbox box;
    box.use_default_viewer();
    box.put("form.dat", "Form_Name=order&a=1");
    for (const std::string& name : c.fifos) {
      std::filesystem::remove(box.prog(name));
      ASSERT_EQ(mkfifo(box.prog(name).c_str(), 0600), 0) << c.label;
    }
    for (const auto& [name, to] : c.links) {
      ASSERT_EQ(symlink(to.c_str(), box.prog(name).c_str()), 0) << c.label;
    }
    const auto start = std::chrono::steady_clock::now();
    // The timeout only keeps a hanging run from hanging the tests.
    const int status =
        shell("cd " + quote(box.program_dir) + " && timeout 10 " +
              quote(box.binary) + " -u form.dat < /dev/null 2> /dev/null");
    const std::chrono::duration<double> took =
        std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0) << c.label;
    EXPECT_LT(took.count(), 1.0) << c.label;
    if (c.document) {
      EXPECT_EQ(read_file(box.prog("formdata.txt")),
                "Form results\n\nForm_Name: order\na: 1\n\nConverted "
                "by " MERVALE_VERSION_TEXT "\n")
          << c.label;
      EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n") << c.label;
    } else {
      EXPECT_FALSE(file_exists(box.prog("formdata.txt"))) << c.label;
      EXPECT_EQ(box.viewer_log(), "(viewer not started)") << c.label;
    }
  }
}

TEST(Faults, ClosedStandardStreamsKeepMessagesOutOfTheDocument) {
  Sandbox box;
  box.use_default_viewer();
  // A template that would give too large a document: its message goes to
  // standard error while the document is open.
  const std::string value(1000, 'b');
  box.put("form.dat", "Form_Name=f&a=" + value);
  box.put("f.mvt", std::string(100000, 'a'));
  const std::string expected = "Form results\n\nForm_Name: f\na: " + value +
                               "\n\nConverted by " MERVALE_VERSION_TEXT "\n";
  for (const std::string redirections :
       {"< /dev/null 2>&-", "<&- >&- 2>&-", "2>&- >&- < /dev/null"}) {
    std::filesystem::remove(box.prog("out.txt"));
    EXPECT_EQ(shell("cd " + quote(box.program_dir) +
                    " && ./mervale -u -o out.txt -x form.dat " + redirections),
              0)
        << redirections;
    EXPECT_EQ(visible(read_file(box.prog("out.txt"))), visible(expected))
        << redirections;
  }
}

TEST(Faults, RunningOutOfMemoryLeavesNoUnfinishedDocument) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the "
                  "limit leaves";
#endif
  Sandbox box;
  box.use_default_viewer();
  // A template whose document (60 MB, within the limit for templates)
  // needs more memory than the address space left, while the document's
  // temporary file is open.
  box.put("form.dat", "Form_Name=f&a=" + std::string(600, 'b'));
  box.put("f.mvt", std::string(100000, 'a'));
  const std::string err = box.root.file("err");
  EXPECT_EQ(shell("cd " + quote(box.program_dir) +
                  " && ulimit -v 50000 && ./mervale form.dat < /dev/null 2> " +
                  quote(err)),
            255);
  EXPECT_EQ(read_file(err), "Mervale: out of memory.\n");
  EXPECT_EQ(box.program_files(),
            (std::vector<std::string>{"default.mvr", "f.mvt", "form.dat",
                                      "mervale"}));
  EXPECT_EQ(box.viewer_log(), "(viewer not started)");
}

// Runs `args` (the first the program) with standard input on /dev/null,
// standard output as the test's, and standard error a pipe whose reading
// end is already closed; returns the exit status, or -1 for a signal.
int run_with_stderr_nowhere(const std::vector<std::string>& args) {
  int ends[2];
  if (pipe(ends) != 0) return -2;
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  std::vector<char*> argv;
  std::vector<std::string> words = args;
  for (std::string& w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) return -2;
  int raw;
  if (waitpid(pid, &raw, 0) != pid) return -2;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Faults, AProgramStartedByABareNameNeverTakesTheCurrentDirectory) {
  // A shared directory where another user planted a reader file whose
  // viewer would run as whoever starts Mervale there.
  Sandbox box;
  box.use_default_viewer();
  const std::string shared = box.root.file("shared");
  std::filesystem::create_directories(shared);
  const std::string planted = box.root.file("planted-viewer-ran");
  write_file(shared + "/default.mvr", "READER: touch " + quote(planted) + "\n");
  write_file(shared + "/form.dat", "a=1&b=2");
  struct Case {
    std::string label;
    std::vector<std::string> env;
  };
  // dash under `env -i` finds the program through a PATH of its own that it
  // does not pass on; a caller may also give a first word that no PATH
  // entry holds.
  const Case cases[] = {
      {"no environment at all", {}},
      {"a PATH that does not hold the program", {"PATH=/nonexistent:/bin"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(box.prog("formdata.txt"));
    std::filesystem::remove(box.tools_dir + "/viewer.log");
    const RunResult r = box.run_exec("mervale", {"form.dat"}, c.env, shared);
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_FALSE(file_exists(planted)) << c.label;
    EXPECT_FALSE(file_exists(shared + "/formdata.txt")) << c.label;
    EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB) << c.label;
    EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n") << c.label;
  }
}

TEST(Faults, AClosedPipeOnStandardErrorChangesNothing) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "a=1&b=2");
  // The unknown parameter's message is the first write to standard error.
  EXPECT_EQ(run_with_stderr_nowhere({box.binary, "-x", box.prog("form.dat")}),
            0);
  EXPECT_EQ(read_file(box.prog("formdata.txt")), kPlainAB);
  EXPECT_EQ(box.viewer_log(), box.prog("formdata.txt") + "\n");
  // A failure keeps its exit status, though its message can't be shown.
  EXPECT_EQ(run_with_stderr_nowhere({box.binary, "-x", "-o",
                                     box.root.file("missing/out.txt"),
                                     box.prog("form.dat")}),
            255);
}

TEST(Faults, AReaderLeavingTheOutputFifoIsAFailedWrite) {
  if (!have_command("timeout")) {
    GTEST_SKIP() << "no timeout command here to keep a hanging run in bounds";
  }
  Sandbox box;
  box.use_default_viewer();
  // More than a pipe holds, so that the writer is still writing when the
  // reader goes.
  box.put("form.dat", "big=" + std::string(1 << 20, 'x'));
  const std::string fifo = box.root.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string err = box.root.file("err");
  // The reader opens the FIFO and leaves without reading a byte.
  const int status =
      shell("(exec 3< " + quote(fifo) + "; sleep 0.2) & cd " +
            quote(box.program_dir) + " && timeout 10 ./mervale -o " +
            quote(fifo) + " form.dat < /dev/null 2> " + quote(err) +
            "; status=$?; wait; exit $status");
  EXPECT_EQ(status, 255);
  EXPECT_EQ(read_file(err), "Mervale: could not write output file \"" + fifo +
                                "\": Broken pipe.\n");
}

}  // namespace
