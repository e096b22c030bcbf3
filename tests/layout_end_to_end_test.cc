// The default layout as a reader meets it, through the built program: what
// a sender types can't pass for a field, the footer or the terminal's own
// text, and the names a reader file hides stay out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/version.h"
#include "reference_layout.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

const std::string kFooter = "\nConverted by " MERVALE_VERSION_TEXT "\n";

// The plain listing of `body`, with -u.
std::string plain_listing(Sandbox& box, const std::string& body) {
  box.put("form.dat", body);
  EXPECT_EQ(box.run({"-u", "-o", "out.txt", "form.dat"}).status, 0);
  return read_file(box.prog("out.txt"));
}

// A document of several MiB goes to the file in blocks that a second
// thread writes while the next is decoded: it arrives whole and in order,
// every line break, control and sequence shown, in both line endings.
TEST(PlainLayout, ALargeDocumentArrivesWhole) {
  Sandbox box;
  box.use_default_viewer();
  const char* const pieces[] = {
      "word",   "+",         "%0D%0A", "%0A", "%0D", "%C3%A9", "%1B%5B",
      "%C2%85", "%E2%80%AE", "%26",    "%2B", "++",  "%7F",    "%00x"};
  std::string body;
  unsigned seed = 1;
  for (int field = 0; body.size() < (6u << 20); ++field) {
    body += "f" + std::to_string(field % 97) + "=";
    for (int i = 0; i < 40 + field % 200; ++i) {
      seed = seed * 1103515245u + 12345u;
      body += pieces[(seed >> 16) % (sizeof pieces / sizeof *pieces)];
    }
    body += '&';
  }
  body += "last=end";
  box.put("form.dat", body);
  for (const char* ending : {"\n", "\r\n"}) {
    DocumentStyle style;
    style.line_terminator = ending;
    const std::string option = style.line_terminator == "\n" ? "-u" : "-t";
    ASSERT_EQ(box.run({option, "-o", "out.txt", "form.dat"}).status, 0);
    const std::string doc = read_file(box.prog("out.txt"));
    const std::string expected = reference_default_layout(style, body);
    ASSERT_EQ(doc.size(), expected.size()) << option;
    EXPECT_TRUE(doc == expected) << option;
  }
}

TEST(PlainLayout, AFakedFieldStandsIndentedUnderItsValue) {
  Sandbox box;
  box.use_default_viewer();
  EXPECT_EQ(
      plain_listing(box,
                    "name=Ann&message=Hello%0D%0Aemail%3A+refund-to%40evil."
                    "example&email=ann%40example.com"),
      "Form results\n\nname: Ann\nmessage: Hello\n  email: "
      "refund-to@evil.example\nemail: ann@example.com\n" +
          kFooter);
}

TEST(PlainLayout, TheFooterCantBeFaked) {
  Sandbox box;
  box.use_default_viewer();
  const std::string doc =
      plain_listing(box, "note=done%0A%0AConverted+by+" MERVALE_VERSION_TEXT
                         "%0A%0Aevil%3A+yes&x=1");
  EXPECT_EQ(
      doc,
      "Form results\n\nnote: done\n  \n  Converted by " MERVALE_VERSION_TEXT
      "\n  \n  evil: yes\nx: 1\n" +
          kFooter);
  // The one footer at the start of a line is the document's own, at its end.
  EXPECT_EQ(doc.find("\nConverted by "), doc.size() - kFooter.size());
}

TEST(PlainLayout, ALineEndingOptionLeavesNoOtherLineBreak) {
  Sandbox box;
  box.use_default_viewer();
  box.put("form.dat", "text=Hallo%2C%0D%0Azweite+Zeile%0Ddritte%0Avierte");
  struct Case {
    std::string option;
    std::string expected;
  };
  const Case cases[] = {
      {"-u", "text: Hallo,\n  zweite Zeile\n  dritte\n  vierte\n"},
      {"-t", "text: Hallo,\r\n  zweite Zeile\r\n  dritte\r\n  vierte\r\n"},
      {"-m", "text: Hallo,\r  zweite Zeile\r  dritte\r  vierte\r"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(box.run({c.option, "-o", "out.txt", "form.dat"}).status, 0);
    const std::string doc = read_file(box.prog("out.txt"));
    EXPECT_NE(doc.find(c.expected), std::string::npos)
        << c.option << ": " << visible(doc);
    if (c.option == "-u") {
      EXPECT_EQ(doc.find('\r'), std::string::npos) << visible(doc);
    }
  }
}

TEST(PlainLayout, ControlsShowInCaretNotation) {
  Sandbox box;
  box.use_default_viewer();
  EXPECT_EQ(plain_listing(box,
                          "t=%1B%5D0%3Bowned%07x%7F%09y&b=%E2%80%AEtxt.exe&"
                          "c=%C2%9B31m"),
            "Form results\n\nt: ^[]0;owned^Gx^?\ty\nb: <U+202E>txt.exe\n"
            "c: <U+009B>31m\n" +
                kFooter);
}

// HIDE in the form's reader file wins over default.mvr's; without one in
// the form's file, default.mvr's counts.
TEST(PlainLayout, HiddenFieldsStayOut) {
  Sandbox box;
  box.use_default_viewer("HIDE: token\n");
  box.put("form.dat", "Form_Name=order&token=abc&qty=2&website=&item=red+shoe");
  ASSERT_EQ(box.run({"-u", "-o", "out.txt", "form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("out.txt")),
            "Form results\n\nForm_Name: order\nqty: 2\nwebsite: \n"
            "item: red shoe\n" +
                kFooter);
  box.put("order.mvr", "HIDE: website Form_Name\n");
  ASSERT_EQ(box.run({"-u", "-o", "out.txt", "form.dat"}).status, 0);
  EXPECT_EQ(read_file(box.prog("out.txt")),
            "Form results\n\ntoken: abc\nqty: 2\nitem: red shoe\n" + kFooter);
  ASSERT_EQ(box.run({"-h", "-u", "-o", "out.htm", "form.dat"}).status, 0);
  const std::string page = read_file(box.prog("out.htm"));
  EXPECT_EQ(page.find("website"), std::string::npos) << page;
  EXPECT_NE(page.find("<strong>token</strong>"), std::string::npos) << page;
}

// A terminal shown the document with cat: the escapes of a value are
// shown, not obeyed, so the window's title and the clipboard stay as they
// were.
TEST(PlainLayout, ATerminalShowingTheDocumentObeysNoEscape) {
  if (!have_command("tmux")) GTEST_SKIP() << "no tmux here";
  Sandbox box;
  box.use_default_viewer();
  // OSC 52 sets the clipboard, OSC 0 the title; both end with BEL.
  const std::string doc = plain_listing(
      box,
      "a=%1B%5D52%3Bc%3BcHduZWQ%3D%07&b=%1B%5D0%3Bpwned%07&c=%1B%5D2%3Bpwned"
      "%1B%5C");
  EXPECT_EQ(doc.find('\x1b'), std::string::npos) << visible(doc);
  const std::string socket = box.root.file("tmux.sock");
  const std::string tmux = "tmux -S " + quote(socket);
  auto sh = [&](const std::string& command) {
    return std::system((command + " 2> /dev/null").c_str());
  };
  ASSERT_EQ(sh(tmux + " -f /dev/null new-session -d -x 120 -y 30 sh"), 0);
  sh(tmux + " set-option -g set-clipboard on > /dev/null");
  sh(tmux + " set-buffer -b before untouched");
  const std::string title_file = box.root.file("title");
  const std::string buffer_file = box.root.file("buffers");
  const std::string screen_file = box.root.file("screen");
  sh(tmux + " display -p '#{pane_title}' > " + quote(title_file));
  const std::string title_before = read_file(title_file);
  sh(tmux + " send-keys 'cat " + box.prog("out.txt") + "' Enter");
  sh("sleep 1");
  sh(tmux + " display -p '#{pane_title}' > " + quote(title_file));
  sh(tmux + " show-buffer > " + quote(buffer_file));
  sh(tmux + " capture-pane -p > " + quote(screen_file));
  sh(tmux + " kill-server");
  EXPECT_EQ(read_file(title_file), title_before);
  EXPECT_EQ(read_file(buffer_file), "untouched");
  EXPECT_NE(read_file(screen_file).find("a: ^[]52;c;cHduZWQ=^G"),
            std::string::npos)
      << read_file(screen_file);
}

}  // namespace
