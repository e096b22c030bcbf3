// Where reader files, templates and the refused default document go: the
// search list from the environment and the program's own file, which file
// wins where several directories hold one, and the user's cache directory.
#include "run/config_dirs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "run/driver.h"
#include "test_files.h"

namespace {

using Dirs = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// One row of the search list table: what the platform reports, and the exact list that must come
// out of it.
struct SearchCase {
  std::string label;
  // Ends with a separator, as the expected entries do. An empty string stands for a program
  // directory that isn't known; it must give no entry, since as a prefix it would mean the current
  // directory.
  std::string program_directory;
  std::string executable;  // what the system records; "" for nothing
  // Maps a path to the one it resolves to; an empty result stands for a path that can't be
  // resolved.
  std::map<std::string, std::string> real_paths;
  Env environment;
  // The full list in search order. Earlier directories win, so a changed order is as much a
  // failure as a missing entry.
  Dirs dirs;
};

// The system directory goes in without a trailing separator and must come back with one, so that a
// file name can be appended to any entry as it stands.
TEST(ConfigSearchDirs, ProgramDirectoryFirstThenRealFileUserAndSystem) {
  // With a program directory of /home/u/bin/ and a recorded executable of /opt/x/bin/mervale, the
  // second entry is /opt/x/bin/. Where both resolve to one place, as "./" and /prog do, the entry
  // keeps the spelling of the program directory and the second is dropped. If resolving fails, the
  // two can't be shown to be equal and both stay.
  const SearchCase cases[] = {
      {"no environment", "/prog/", "", {}, {}, {"/prog/", "/sys/mervale/"}},
      {"HOME gives ~/.config/mervale",
       "/prog/",
       "",
       {},
       {{"HOME", "/home/u"}},
       {"/prog/", "/home/u/.config/mervale/", "/sys/mervale/"}},
      {"HOME with a trailing separator",
       "/prog/",
       "",
       {},
       {{"HOME", "/home/u/"}},
       {"/prog/", "/home/u/.config/mervale/", "/sys/mervale/"}},
      {"XDG_CONFIG_HOME wins over HOME",
       "/prog/",
       "",
       {},
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/xdg/"}},
       {"/prog/", "/xdg/mervale/", "/sys/mervale/"}},
      {"XDG_CONFIG_HOME without HOME",
       "/prog/",
       "",
       {},
       {{"XDG_CONFIG_HOME", "/xdg"}},
       {"/prog/", "/xdg/mervale/", "/sys/mervale/"}},
      {"empty XDG_CONFIG_HOME counts as unset",
       "/prog/",
       "",
       {},
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}},
       {"/prog/", "/home/u/.config/mervale/", "/sys/mervale/"}},
      {"relative XDG_CONFIG_HOME counts as unset",
       "/prog/",
       "",
       {},
       {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}},
       {"/prog/", "/home/u/.config/mervale/", "/sys/mervale/"}},
      {"relative or empty HOME drops the user's place",
       "/prog/",
       "",
       {},
       {{"HOME", "home/u"}, {"XDG_CONFIG_HOME", "cfg"}},
       {"/prog/", "/sys/mervale/"}},
      {"empty HOME",
       "/prog/",
       "",
       {},
       {{"HOME", ""}},
       {"/prog/", "/sys/mervale/"}},
      {"started through a link: the real file's directory second",
       "/home/u/bin/",
       "/opt/x/bin/mervale",
       {},
       {{"HOME", "/home/u"}},
       {"/home/u/bin/", "/opt/x/bin/", "/home/u/.config/mervale/",
        "/sys/mervale/"}},
      {"the real file in the program directory is not looked at twice",
       "/prog/",
       "/prog/mervale",
       {},
       {},
       {"/prog/", "/sys/mervale/"}},
      {"nor when the program directory is named another way",
       "./",
       "/prog/mervale",
       {{"./", "/prog"}},
       {},
       {"./", "/sys/mervale/"}},
      {"no program directory known: never the current directory",
       "",
       "/prog/mervale",
       {{".", "/prog"}},
       {},
       {"/prog/", "/sys/mervale/"}},
      {"nor anything at all", "", "", {{".", "/prog"}}, {}, {"/sys/mervale/"}},
      {"a program directory that can't be resolved",
       "/gone/",
       "/prog/mervale",
       {{"/gone/", ""}},
       {},
       {"/gone/", "/prog/", "/sys/mervale/"}},
  };
  // Each row gets a platform of its own, so no path or variable carries over from the row before.
  for (const SearchCase& c : cases) {
    FakePlatform fake;
    fake.executable = c.executable;
    fake.real_paths = c.real_paths;
    fake.environment = c.environment;
    EXPECT_EQ(config_search_dirs(fake, c.program_directory, "/sys/mervale"),
              c.dirs)
        << c.label;
  }
}

// Where the system has known folders (Windows), they name the user's and
// every user's places, and the environment plays no part.
TEST(ConfigSearchDirs, KnownFoldersTakeThePlaceOfTheEnvironment) {
  using platform::KnownFolder;
  // HOME and XDG_CACHE_HOME are set on purpose: neither /home/u nor /var/c may turn up in a result
  // while the known folders are there.
  FakePlatform fake;
  fake.environment = {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/c"}};
  fake.executable = "/opt/x/mervale";
  // One folder ends with a separator and the others don't; the joined paths must hold exactly one
  // either way.
  fake.known_folders = {{KnownFolder::kRoamingAppData, "/users/u/roaming"},
                        {KnownFolder::kLocalAppData, "/users/u/local/"},
                        {KnownFolder::kProgramData, "/programdata"}};
  // The recorded executable still adds its directory second, just as it does without known
  // folders.
  EXPECT_EQ(config_search_dirs(fake, "/prog/", ""),
            (Dirs{"/prog/", "/opt/x/", "/users/u/roaming/Mervale/",
                  "/programdata/Mervale/"}));
  // This path comes back without a trailing separator, while default_document_dir below returns
  // the same directory with one.
  EXPECT_EQ(user_cache_dir(fake), "/users/u/local/Mervale");
  // The reader file lies outside /prog/, so the document belongs in the user's cache directory,
  // here the local folder rather than the roaming one.
  EXPECT_EQ(default_document_dir(fake, "/prog/", "/programdata/Mervale/x.mvr"),
            "/users/u/local/Mervale/");
  // A folder the system can't name is left out; no fixed path stands in.
  fake.known_folders.erase(KnownFolder::kRoamingAppData);
  // With the environment empty as well, an entry for the user could only come from a fixed path,
  // so a list of three shows that there is none.
  fake.environment.clear();
  EXPECT_EQ(config_search_dirs(fake, "/prog/", ""),
            (Dirs{"/prog/", "/opt/x/", "/programdata/Mervale/"}));
}

// The search is made afresh for each name and extension: order.mvt comes from /prog/ while
// order.mvr, asked for with the same directories, comes from /sys/.
TEST(OpenConfigFile, TakesEachNameFromTheFirstDirectoryHoldingIt) {
  FakePlatform fake;
  const Dirs dirs = {"/prog/", "/user/", "/sys/"};
  // The files are empty on purpose: one that exists counts as found whatever it holds, and an
  // empty one nearer by still hides those further on.
  fake.files["/user/default.mvr"] = "";
  fake.files["/sys/default.mvr"] = "";
  fake.files["/sys/order.mvt"] = "";
  fake.files["/prog/order.mvt"] = "";
  fake.files["/sys/order.mvr"] = "";
  // Gives the path that was opened, or "none" when no directory holds the file. The file is closed
  // when the lambda returns, which the count of open files at the end relies on.
  auto found = [&](std::string_view base, std::string_view ext) {
    std::string path;
    platform::File file = open_config_file(fake, dirs, base, ext, path);
    return file.is_open() ? path : "none";
  };
  EXPECT_EQ(found("default", ".mvr"), "/user/default.mvr");
  EXPECT_EQ(found("order", ".mvt"), "/prog/order.mvt");
  EXPECT_EQ(found("order", ".mvr"), "/sys/order.mvr");
  EXPECT_EQ(found("other", ".mvr"), "none");
  EXPECT_EQ(fake.open_files(), 0u);
}

// The program directory is chosen only when the reader file lies directly in it; otherwise the
// answer is the user's cache directory, or nothing where that can't be named.
TEST(DefaultDocumentDir, ProgramDirectoryOnlyForItsOwnReaderFile) {
  struct Case {
    std::string label;
    std::string program_directory;
    std::string reader_file;
    Env environment;
    std::optional<std::string> dir;
  };
  // Two rows guard against a simple comparison. A bare default.mvr has an empty directory part,
  // equal to the unknown program directory, yet must not match. And /prog/sub/x.mvr begins with
  // /prog/ but lies in /prog/sub/, so a prefix test would be wrong.
  const Case cases[] = {
      {"portable", "/prog/", "/prog/default.mvr", {}, "/prog/"},
      {"no program directory known", "", "default.mvr", {}, std::nullopt},
      {"installed",
       "/usr/bin/",
       "/etc/mervale/default.mvr",
       {{"HOME", "/home/u"}},
       "/home/u/.cache/mervale/"},
      {"a reader file in a directory below",
       "/prog/",
       "/prog/sub/x.mvr",
       {{"HOME", "/home/u"}},
       "/home/u/.cache/mervale/"},
      {"no reader file yet",
       "/prog/",
       "",
       {{"XDG_CACHE_HOME", "/var/c"}},
       "/var/c/mervale/"},
      {"installed, and no HOME",
       "/usr/bin/",
       "/etc/mervale/default.mvr",
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.environment = c.environment;
    EXPECT_EQ(default_document_dir(fake, c.program_directory, c.reader_file),
              c.dir)
        << c.label;
  }
}

// Whole runs: the files found in the other directories take part in the
// run exactly as files in the program directory do.
TEST(RunMervale, ReaderFilesAndTemplatesFromEveryPlace) {
  const std::string system_dir = std::string(kSystemConfigDir) + "/";
  const std::string user_dir = "/home/u/.config/mervale/";
  // Builds a fresh machine for each scenario. /home/u exists but its .cache doesn't, so a run that
  // writes there has to make the directories. The form is named order, which is what brings
  // order.mvr and order.mvt into play.
  auto machine = [] {
    FakePlatform fake;
    fake.directories = {"/prog", "/in", "/home/u"};
    fake.environment = {{"HOME", "/home/u"}};
    fake.files["/in/form.dat"] = "Form_Name=order&item=shoe";
    return fake;
  };
  auto run = [](FakePlatform& fake) {
    return run_mervale({"/prog/mervale", "-u", "/in/form.dat"}, fake);
  };
  // No reader file comes from the program directory: the document goes to
  // the user's cache directory.
  const std::string cache = "/home/u/.cache/mervale/";
  // The document as it stands on the viewer's command line, in single quotes.
  const std::string doc = "'" + cache + "formdata.txt'";

  // The user's own default.mvr wins over the system-wide one.
  FakePlatform fake = machine();
  fake.files[system_dir + "default.mvr"] = "READER: system-viewer\n";
  fake.files[user_dir + "default.mvr"] = "READER: my-viewer\n";
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.commands, Dirs{"my-viewer " + doc});

  // A form's reader file anywhere wins for READER over default.mvr nearer
  // by; its FORCEPAR applies. The program directory holds a reader file, but
  // not the one that named the viewer.
  fake = machine();
  fake.files["/prog/default.mvr"] = "READER: near\n";
  // The -h from FORCEPAR shows in the document's name, which becomes formdata.htm instead of
  // formdata.txt.
  fake.files[system_dir + "order.mvr"] = "READER: form-viewer\nFORCEPAR: -h\n";
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.commands, Dirs{"form-viewer '" + cache + "formdata.htm'"});

  // A template from the system-wide directory serves; one in the program
  // directory wins over it.
  fake = machine();
  fake.files[user_dir + "default.mvr"] = "READER: v\n";
  fake.files[system_dir + "order.mvt"] = "system: item";
  EXPECT_EQ(run(fake), 0);
  // The template's word item is replaced by the field's value, so "system: item" becomes "system:
  // shoe".
  EXPECT_EQ(fake.files[cache + "formdata.txt"], "system: shoe");
  // The same machine is used again, with the system-wide template still in place, so the nearer
  // one has to win over it and the second run has to replace the first document.
  fake.files["/prog/order.mvt"] = "own: item";
  EXPECT_EQ(run(fake), 0);
  EXPECT_EQ(fake.files[cache + "formdata.txt"], "own: shoe");
  // Looked up with count, because indexing the map would create the entry whose absence is being
  // checked.
  EXPECT_EQ(fake.files.count("/prog/formdata.txt"), 0u);

  // Started through a link, the reader file beside the real file is found.
  fake = machine();
  fake.directories.insert("/opt/x/bin");
  fake.executable = "/opt/x/bin/mervale";
  fake.files["/opt/x/bin/default.mvr"] = "READER: beside-real-file\n";
  EXPECT_EQ(run(fake), 0);
  // The reader file lies in /opt/x/bin/, not in the /prog/ the program was started from, so the
  // document still goes to the cache.
  EXPECT_EQ(fake.commands, Dirs{"beside-real-file " + doc});
  EXPECT_EQ(fake.open_files(), 0u);
}

struct CacheCase {
  std::string label;
  // Changes the common machine just before the run. It is a plain function pointer, so the lambdas
  // can't capture: paths such as the cache directory are spelled out inside them.
  void (*setup)(FakePlatform&);
  std::vector<std::string_view> args;
  int status;
  std::string err;
  // Also decides which checks apply: a path other than /prog/formdata.txt is taken to be in a
  // cache directory, and its permissions are checked too.
  std::string document_path;  // "" when no document must be written
  std::vector<std::string> commands;
};

TEST(RunMervale, DefaultDocumentBesideTheProgramOnlyInThePortableLayout) {
  const std::string cache = "/home/u/.cache/mervale/formdata.txt";
  const CacheCase cases[] = {
      {"a writable program directory keeps the document",
       [](FakePlatform&) {},
       {"/in/form.dat"},
       0,
       "",
       "/prog/formdata.txt",
       {"view '/prog/formdata.txt'"}},
      {"so does one whose own reader file names the viewer",
       [](FakePlatform& f) {
         // The form needs a name for order.mvr to be looked up. The value zqx has to stay, since
         // the loop below searches the document for it.
         f.files["/in/form.dat"] = "Form_Name=order&a=zqx";
         f.files["/prog/order.mvr"] = "READER: own\n";
       },
       {"/in/form.dat"},
       0,
       "",
       "/prog/formdata.txt",
       {"own '/prog/formdata.txt'"}},
      {"installed: the reader file elsewhere, the document in the cache",
       [](FakePlatform& f) {
         // Without this the program's own default.mvr would be found first and the layout would
         // still be the portable one.
         f.files.erase("/prog/default.mvr");
         f.files["/home/u/.config/mervale/default.mvr"] = "READER: view\n";
       },
       {"/in/form.dat"},
       0,
       "",
       cache,
       {"view '" + cache + "'"}},
      {"installed, the form's reader file elsewhere naming the viewer",
       [](FakePlatform& f) {
         f.files["/in/form.dat"] = "Form_Name=order&a=zqx";
         // The program's default.mvr is still there, but it doesn't name the viewer here, so its
         // presence doesn't keep the document beside the program.
         f.files[std::string(kSystemConfigDir) + "/order.mvr"] =
             "READER: form-viewer\n";
       },
       {"/in/form.dat"},
       0,
       "",
       cache,
       {"form-viewer '" + cache + "'"}},
      {"installed, and no HOME: nothing goes beside the program",
       [](FakePlatform& f) {
         f.files.erase("/prog/default.mvr");
         f.files[std::string(kSystemConfigDir) + "/default.mvr"] =
             "READER: view\n";
         // No directory could be chosen at all, so the message gives the bare file name. When
         // /prog refuses and HOME is missing, a later case, it gives the full path and the
         // system's reason.
         f.environment.clear();
       },
       {"/in/form.dat"},
       255,
       "Mervale: could not write output file \"formdata.txt\": there is no "
       "cache directory for it (HOME is not an absolute path).\n",
       "",
       {}},
      {"portable but refused: ~/.cache/mervale, made when missing",
       [](FakePlatform& f) { f.refusing_directories = {"/prog"}; },
       {"/in/form.dat"},
       0,
       "",
       cache,
       {"view '" + cache + "'"}},
      {"portable, refused, with -h and -e: the same name there",
       [](FakePlatform& f) { f.refusing_directories = {"/prog"}; },
       {"-h", "-e", ".html", "/in/form.dat"},
       0,
       "",
       "/home/u/.cache/mervale/formdata.html",
       {"view '/home/u/.cache/mervale/formdata.html'"}},
      {"portable, refused: XDG_CACHE_HOME",
       [](FakePlatform& f) {
         f.refusing_directories = {"/prog"};
         // HOME is still set, so this shows that XDG_CACHE_HOME wins over it.
         f.environment["XDG_CACHE_HOME"] = "/var/c";
       },
       {"/in/form.dat"},
       0,
       "",
       "/var/c/mervale/formdata.txt",
       {"view '/var/c/mervale/formdata.txt'"}},
      {"portable, refused: a relative XDG_CACHE_HOME counts as unset",
       [](FakePlatform& f) {
         f.refusing_directories = {"/prog"};
         f.environment["XDG_CACHE_HOME"] = "c";
       },
       {"/in/form.dat"},
       0,
       "",
       cache,
       {"view '" + cache + "'"}},
      {"portable, refused, and no HOME",
       [](FakePlatform& f) {
         f.refusing_directories = {"/prog"};
         f.environment.clear();
       },
       {"/in/form.dat"},
       255,
       "Mervale: could not write output file \"/prog/formdata.txt\": "
       "Permission denied.\n",
       "",
       {}},
      {"portable, refused, and the cache directory is someone else's or a link",
       [](FakePlatform& f) {
         f.refusing_directories = {"/prog"};
         f.directories.insert("/home/u/.cache");
         // The directory has to exist beforehand to belong to someone else. The run then fails
         // with the cache path in its message, and the document isn't put anywhere else.
         f.directories.insert("/home/u/.cache/mervale");
         f.foreign_directories = {"/home/u/.cache/mervale"};
       },
       {"/in/form.dat"},
       255,
       "Mervale: could not write output file \"" + cache +
           "\": Operation not permitted.\n",
       "",
       {}},
      {"-o into a refusing directory is not moved",
       [](FakePlatform& f) { f.refusing_directories = {"/out"}; },
       {"-o", "/out/keep.txt", "/in/form.dat"},
       255,
       "Mervale: could not write output file \"/out/keep.txt\": Permission "
       "denied.\n",
       "",
       {}},
      {"a program directory that is gone is no refusal",
       [](FakePlatform& f) {
         // The directory /gone is not among the machine's directories, so the write fails with "No
         // such file or directory". Only a refusal sends the document to the cache: HOME is set
         // here, yet nothing is written there.
         f.program = "/gone/mervale";
         f.files["/gone/default.mvr"] = "READER: view\n";
       },
       {"/in/form.dat"},
       255,
       "Mervale: could not write output file \"/gone/formdata.txt\": No such "
       "file or directory.\n",
       "",
       {}},
  };
  for (const CacheCase& c : cases) {
    FakePlatform fake;
    fake.directories = {"/prog", "/in", "/out", "/home/u"};
    fake.environment = {{"HOME", "/home/u"}};
    fake.files["/prog/default.mvr"] = "READER: view\n";
    fake.files["/in/form.dat"] = "a=zqx";
    // Runs after the common set-up, so that a case can remove or replace any part of it.
    c.setup(fake);
    // The program is named without a directory, so its place has to come from the platform, which
    // is what the case with /gone changes.
    std::vector<std::string_view> words = {"mervale"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(run_mervale(words, fake), c.status) << c.label;
    // Compared in full, so the cases that expect an empty string also check that a fallback to the
    // cache is silent.
    EXPECT_EQ(fake.err, c.err) << c.label;
    EXPECT_EQ(fake.commands, c.commands) << c.label;
    EXPECT_EQ(fake.open_files(), 0u) << c.label;
    if (!c.document_path.empty()) {
      // Indexing creates an empty entry for a document that was never written; the search then
      // finds nothing and the check fails as it should.
      EXPECT_NE(fake.files[c.document_path].find("zqx"), std::string::npos)
          << c.label;
    }
    // The program directory holds a document only when it took it.
    EXPECT_EQ(fake.files.count("/prog/formdata.txt") == 1,
              c.document_path == "/prog/formdata.txt")
        << c.label;
    const bool in_cache =
        !c.document_path.empty() && c.document_path != "/prog/formdata.txt";
    if (in_cache) {
      // Cut before the last slash, so /home/u/.cache/mervale/formdata.txt gives
      // /home/u/.cache/mervale, the form in which the platform records a directory's mode.
      const std::string dir =
          c.document_path.substr(0, c.document_path.rfind('/'));
      // In a cache directory the document is readable and writable by its owner alone, and the
      // directory made for it is closed to everyone else.
      EXPECT_EQ(fake.modes[c.document_path], 0600) << c.label;
      EXPECT_EQ(fake.modes[dir], 0700) << c.label;
    }
  }
}

}  // namespace
