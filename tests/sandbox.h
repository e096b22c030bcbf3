// A program directory for end-to-end runs of the built mervale, with a
// recording viewer in place of a real one.
#ifndef MERVALE_TESTS_SANDBOX_H_
#define MERVALE_TESTS_SANDBOX_H_

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_files.h"

// The word quoted for the shell, as the program itself quotes a document's
// name for its viewer.
inline std::string quote(const std::string& word) {
  return platform::quote_for_shell(word);
}

// True when the shell finds a command of that name. Tests that lean on a
// tool one system has and another lacks (util-linux's unshare and setpriv,
// coreutils' timeout) skip, saying so, where it is missing.
inline bool have_command(const std::string& name) {
  const std::string probe = "command -v " + quote(name) + " > /dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

struct RunResult {
  int status = -1;  // -1 when a signal ended the run
  int signal = 0;   // the signal that ended it
  std::string err;
  std::string out;
};

// A program directory with mervale in it, and beside it a tools directory
// with a viewer that records each call: its arguments, one per line, in
// viewer.log, and a copy of the document it was given in viewed.copy.
class Sandbox {
 public:
  explicit Sandbox(const std::string& program_dir_name = "prog") {
    program_dir = root.file(program_dir_name);
    tools_dir = root.file("tools");
    std::filesystem::create_directories(program_dir);
    std::filesystem::create_directories(tools_dir);
    binary = program_dir + "/mervale";
    std::error_code ec;
    std::filesystem::create_hard_link(MERVALE_BINARY, binary, ec);
    if (ec) std::filesystem::copy_file(MERVALE_BINARY, binary);
    viewer = tools_dir + "/viewer";
    write_file(viewer,
               "#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> "
               "\"$dir/viewer.log\"\n"
               "for last in \"$@\"; do :; done\n"
               "cat \"$last\" > \"$dir/viewed.copy\"\n");
    chmod(viewer.c_str(), 0755);
  }

  std::string prog(const std::string& name) const {
    return program_dir + "/" + name;
  }
  void put(const std::string& name, const std::string& contents) const {
    write_file(prog(name), contents);
  }
  // default.mvr naming the recording viewer, plus any further lines.
  void use_default_viewer(const std::string& more = "") const {
    put("default.mvr", "READER: " + quote(viewer) + "\n" + more);
  }
  std::string viewer_log() const {
    return file_exists(tools_dir + "/viewer.log")
               ? read_file(tools_dir + "/viewer.log")
               : "(viewer not started)";
  }
  // The names in the program directory, sorted: what a run left there.
  std::vector<std::string> program_files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(program_dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string viewed() const { return read_file(tools_dir + "/viewed.copy"); }

  // Runs mervale by its full path with `args`, in the program directory
  // unless `cwd` is given. Standard input is empty, or a pipe from the file
  // `piped_input`. HOME is a scratch directory and the XDG directories are
  // unset, so that no reader file of the user running the tests takes part.
  // `path`, when given, is PATH for the run.
  RunResult run(const std::vector<std::string>& args,
                const std::string& cwd = "",
                const std::string& piped_input = "",
                const std::string& path = "") const {
    std::string command =
        "cd " + quote(cwd.empty() ? program_dir : cwd) + " && " +
        (piped_input.empty() ? "" : "cat " + quote(piped_input) + " | ") +
        "env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME=" +
        quote(root.file("home")) + " " +
        (path.empty() ? "" : "PATH=" + quote(path) + " ");
    for (const std::string& variable : env)
      command += quote(variable) + " ";
    command += quote(binary);
    for (const std::string& a : args)
      command += " " + quote(a);
    const std::string err_file = root.file("stderr");
    const std::string out_file = root.file("stdout");
    if (piped_input.empty()) command += " < /dev/null";
    command += " 2> " + quote(err_file) + " > " + quote(out_file);
    int raw = std::system(command.c_str());
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.err = read_file(err_file);
    result.out = read_file(out_file);
    return result;
  }

  // How start() runs mervale: with `argv0` as its first word (its path
  // stays the sandbox's binary), then `args`, in `cwd`, with exactly the
  // environment `env` ("NAME=value" each), as a shell or mail program may
  // start it. Standard input is empty. With `uid` other than -1 (a test run
  // by root), as that user; with `umask` other than -1, under that umask.
  // The run is ended by SIGALRM after `seconds`, should it hang.
  struct Launch {
    std::string argv0 = "mervale";
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string cwd;
    long uid = -1;
    long gid = -1;
    int umask = -1;
    unsigned seconds = 30;
  };

  // Starts the run; its pid, or -1.
  pid_t start(const Launch& launch) const {
    std::vector<std::string> words = {launch.argv0};
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> vars = launch.env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    for (std::string& w : words)
      argv.push_back(&w[0]);
    for (std::string& v : vars)
      envp.push_back(&v[0]);
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const std::string err_file = root.file("stderr");
    const std::string out_file = root.file("stdout");
    const std::string cwd = launch.cwd.empty() ? program_dir : launch.cwd;
    const pid_t pid = fork();
    if (pid == 0) {
      // Only calls that are safe between fork and exec.
      const int in = open("/dev/null", O_RDONLY);
      const int err =
          open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int out =
          open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || err < 0 || out < 0) _exit(126);
      if (launch.uid != -1 && (setgroups(0, nullptr) != 0 ||
                               setgid(static_cast<gid_t>(launch.gid)) != 0 ||
                               setuid(static_cast<uid_t>(launch.uid)) != 0)) {
        _exit(126);
      }
      if (chdir(cwd.c_str()) != 0) _exit(126);
      if (launch.umask != -1) umask(static_cast<mode_t>(launch.umask));
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      alarm(launch.seconds);
      execve(binary.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // Runs mervale with `args` in the program directory, standard input and
  // output on the null device and standard error recorded, after
  // `prepare` has run in the new process (only calls that are safe between
  // fork and exec: moving or closing descriptors, setting a signal's
  // action), as the program that starts mervale may leave them.
  RunResult run_prepared(const std::vector<std::string>& args,
                         const std::function<void()>& prepare) const {
    std::vector<std::string> words = {"mervale"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const std::string err_file = root.file("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      const int err =
          open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null_fd = open("/dev/null", O_RDWR);
      if (err < 0 || null_fd < 0) _exit(126);
      dup2(err, STDERR_FILENO);
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      if (chdir(program_dir.c_str()) != 0) _exit(126);
      prepare();
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    RunResult result;
    int raw;
    if (pid <= 0 || waitpid(pid, &raw, 0) != pid) return result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.err = read_file(err_file);
    return result;
  }

  // Waits for the run that start() began to end.
  RunResult finish(pid_t pid) const {
    RunResult result;
    int raw;
    if (pid <= 0 || waitpid(pid, &raw, 0) != pid) return result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.err = read_file(root.file("stderr"));
    result.out = read_file(root.file("stdout"));
    return result;
  }

  RunResult run_exec(const std::string& argv0,
                     const std::vector<std::string>& args,
                     const std::vector<std::string>& env,
                     const std::string& cwd) const {
    Launch launch;
    launch.argv0 = argv0;
    launch.args = args;
    launch.env = env;
    launch.cwd = cwd;
    return finish(start(launch));
  }

  // Readies `launch` to run as an ordinary user: as nobody, who is then
  // given the whole sandbox, when the tests run as root; as the user
  // running them otherwise. False where root has no such user.
  bool as_ordinary_user(Launch& launch) const {
    if (geteuid() != 0) return true;
    const struct passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) return false;
    launch.uid = nobody->pw_uid;
    launch.gid = nobody->pw_gid;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root.path)) {
      lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid);
    }
    return lchown(root.path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
  }

  // More of the environment for run(), "NAME=value" each.
  std::vector<std::string> env;

  TempDir root;
  std::string program_dir;
  std::string tools_dir;
  std::string binary;
  std::string viewer;
};

// Mounts a tmpfs of 64 KiB on the new directory `dir`, a disk that fills
// up at once. Empty when it is mounted (umount_small_disk takes it away
// again), else why it could not be, for the test to skip with.
inline std::string mount_small_disk(const std::string& dir) {
  if (geteuid() != 0) return "mounting a small tmpfs needs root";
  std::filesystem::create_directories(dir);
  // Through the mount command, which knows how this system mounts a tmpfs.
  const std::string mount =
      "mount -t tmpfs -o size=64k tmpfs " + quote(dir) + " 2> /dev/null";
  if (std::system(mount.c_str()) != 0) {
    return "no small tmpfs could be mounted here";
  }
  return std::string();
}

inline void umount_small_disk(const std::string& dir) {
  std::system(("umount " + quote(dir)).c_str());
}

#endif  // MERVALE_TESTS_SANDBOX_H_
