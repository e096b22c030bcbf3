// The HTML documents as a real browser shows them: headless Chromium loads
// the page and dumps the DOM it built, after any script on it would have
// run. Skipped where no chromium is on PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/version.h"
#include "platform/platform.h"
#include "sandbox.h"
#include "test_files.h"

namespace {

// The page's DOM after loading, as Chromium serializes it. `flags` go on
// Chromium's command line.
std::string dump_dom(const Sandbox& box, const std::string& page,
                     const std::string& flags = "") {
  const std::string chromium =
      platform::system_platform().program_path("chromium");
  const std::string profile = box.root.file("profile");
  std::string command =
      "timeout 120 " + quote(chromium) +
      " --headless --disable-gpu --no-first-run"
      " --disable-background-networking --disable-component-update"
      " --disable-sync --user-data-dir=" +
      quote(profile) + flags;
  // Chromium refuses to start as root with its sandbox on.
  if (geteuid() == 0) command += " --no-sandbox";
  const std::string dom = box.root.file("dom.html");
  command += " --dump-dom " + quote("file://" + page) + " > " + quote(dom) +
             " 2> /dev/null < /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return read_file(dom);
}

// Text as the DOM serializer writes it: & < > escaped, and line breaks
// normalized by the HTML parser.
std::string as_dom_text(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// As the default layout's text stands in the page: each line break with a
// <br> in front of it.
std::string as_layout_dom_text(std::string text) {
  std::string out;
  for (char c : as_dom_text(std::move(text))) {
    if (c == '\n') out += "<br>";
    out += c;
  }
  return out;
}

// The markup of a serialized DOM: "name attribute..." for each start tag,
// "/name" for each end tag, "!" for a comment or doctype. The serializer
// escapes every '<' in text and every '"' in an attribute value.
std::vector<std::string> dom_tags(const std::string& dom) {
  std::vector<std::string> tags;
  std::size_t i = dom.find('<');
  while (i != std::string::npos && i + 1 < dom.size()) {
    if (dom[i + 1] == '!') {
      tags.push_back("!");
      i = dom.compare(i, 4, "<!--") == 0 ? dom.find("-->", i) : i;
      i = dom.find('<', dom.find('>', i));
      continue;
    }
    std::size_t j = dom.find_first_of(" >", i);
    std::string tag = dom.substr(i + 1, j - i - 1);
    while (j < dom.size() && dom[j] != '>') {
      if (dom[j] == ' ') {
        ++j;
        continue;
      }
      const std::size_t name_end = dom.find_first_of("= >", j);
      tag += " " + dom.substr(j, name_end - j);
      j = name_end;
      if (dom[j] == '=') j = dom.find('"', dom.find('"', j) + 1) + 1;
    }
    tags.push_back(tag);
    i = dom.find('<', j);
  }
  return tags;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields as a form body, every byte percent-encoded.
std::string form_body(const Fields& fields) {
  std::string data;
  for (const auto& [name, value] : fields) {
    if (!data.empty()) data += '&';
    for (const std::string* part : {&name, &value}) {
      for (unsigned char c : *part) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        data += hex;
      }
      if (part == &name) data += '=';
    }
  }
  return data;
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::system_platform().program_path("chromium").find('/') ==
        std::string::npos) {
      GTEST_SKIP() << "no chromium on PATH";
    }
    if (!have_command("timeout")) {
      GTEST_SKIP() << "no timeout command here to keep chromium in bounds";
    }
    box.use_default_viewer();
  }
  Sandbox box;
};

TEST_F(Browser, ShowsEveryFieldAsTextAndRunsNothing) {
  const Fields fields = {
      {"Form_Name", "order"},
      {"name", "Ann Smith"},
      {"script", "<script>document.title='pwned'</script>"},
      {"img",
       "<img src=x onerror=\"document.body.setAttribute('data-pwned',"
       "'1')\">"},
      {"<b>tag name</b>", "a & b \"quoted\""},
      {"notes", "line one\r\nline two"},
  };
  box.put("form.dat", form_body(fields));
  const std::string page = box.prog("page.htm");
  ASSERT_EQ(box.run({"-h", "-o", page, "form.dat"}).status, 0);
  const std::string dom = dump_dom(box, page);

  EXPECT_NE(dom.find("<title>Form results</title>"), std::string::npos) << dom;
  // Had the handler run, the body would carry its attribute; had the script
  // run, the title would have changed. Neither element exists at all.
  EXPECT_NE(dom.find("<body><h1>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  // Each row as the serializer writes it: name cell, then value cell.
  const std::string kRow = "<tr><td><strong>";
  const std::string kMiddle = "</strong></td><td><cite>";
  const std::string kEnd = "</cite></td></tr>";
  std::vector<std::pair<std::string, std::string>> shown;
  for (std::size_t pos = dom.find(kRow); pos != std::string::npos;
       pos = dom.find(kRow, pos + 1)) {
    std::size_t name = pos + kRow.size();
    std::size_t middle = dom.find(kMiddle, name);
    std::size_t end = dom.find(kEnd, middle);
    ASSERT_NE(end, std::string::npos) << dom;
    shown.emplace_back(
        dom.substr(name, middle - name),
        dom.substr(middle + kMiddle.size(), end - middle - kMiddle.size()));
  }
  ASSERT_EQ(shown.size(), fields.size()) << dom;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(shown[i].first, as_layout_dom_text(fields[i].first));
    EXPECT_EQ(shown[i].second, as_layout_dom_text(fields[i].second));
  }
}

TEST_F(Browser, ShowsATemplatesValuesAsTextAndRunsNothing) {
  // Field names that stand in the template's markup too: a tag name, an
  // attribute name, a comment, a style element.
  const Fields fields = {
      {"Form_Name", "order"},
      {"p", "script"},
      {"title", "onclick"},
      {"NAME", "<script>document.title='pwned'</script>"},
      {"IMG",
       "<img src=x onerror=\"document.body.setAttribute('data-pwned',"
       "'1')\">"},
      {"DQ", "\" onmouseover=\"document.title='pwned'"},
      {"SQ", "' autofocus onfocus='document.title=\"pwned\"'"},
      {"NOTES", "a & b -->< !-- <p>"},
  };
  box.put("form.dat", form_body(fields));
  box.put("order.mvt",
          "<!DOCTYPE html>\r\n<html><head><title>Order Form_Name</title>"
          "<style>p.NAME { color: red }</style></head><body>\r\n"
          "<!-- NAME -->\r\n"
          "<p id=\"name\" title=\"NAME\">NAME</p>\r\n"
          "<p id=\"img\">IMG</p>\r\n"
          "<p id=\"dq\" title=\"DQ\">DQ</p>\r\n"
          "<p id=\"sq\" title='SQ'>SQ</p>\r\n"
          "<p id=\"notes\">NOTES</p>\r\n"
          "</body></html>\r\n");
  const std::string page = box.prog("page.htm");
  ASSERT_EQ(box.run({"-h", "-o", page, "form.dat"}).status, 0);
  const std::string dom = dump_dom(box, page);

  // Nothing ran: the title is the template's, and no handler set an
  // attribute. The values made no element or attribute of their own, and
  // the template's markup stands as it was written: its comment and style
  // hold their names.
  EXPECT_NE(dom.find("<title>Order order</title>"), std::string::npos) << dom;
  EXPECT_EQ(
      dom_tags(dom),
      std::vector<std::string>(
          {"!",      "html",  "head",       "title", "/title",     "style",
           "/style", "/head", "body",       "!",     "p id title", "/p",
           "p id",   "/p",    "p id title", "/p",    "p id title", "/p",
           "p id",   "/p",    "/body",      "/html"}))
      << dom;
  EXPECT_NE(dom.find("<!-- NAME -->"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<style>p.NAME { color: red }</style>"), std::string::npos)
      << dom;
  // Every value shows as text in its paragraph.
  const std::pair<const char*, std::size_t> shown[] = {
      {"name", 3}, {"img", 4}, {"dq", 5}, {"sq", 6}, {"notes", 7}};
  for (const auto& [id, field] : shown) {
    const std::string open = std::string("<p id=\"") + id + "\"";
    std::size_t start = dom.find(open);
    ASSERT_NE(start, std::string::npos) << id << "\n" << dom;
    start = dom.find('>', start) + 1;
    const std::size_t end = dom.find("</p>", start);
    EXPECT_EQ(dom.substr(start, end - start), as_dom_text(fields[field].second))
        << id;
  }
}

// A template's page in which the template's own script does what a
// visitor would: loaded with time to run its timers, refreshes and clicks.
std::string dump_template_page(Sandbox& box, const Fields& fields,
                               const std::string& template_text,
                               const std::string& flags = "") {
  box.put("form.dat", form_body(fields));
  box.put("contact.mvt", template_text);
  const std::string page = box.prog("page.htm");
  EXPECT_EQ(box.run({"-h", "-o", page, "form.dat"}).status, 0);
  return dump_dom(box, page, " --virtual-time-budget=3000" + flags);
}

TEST_F(Browser, AHiddenAddressLinkRunsNoScriptOnClick) {
  // The usual way to hide an address from harvesters, in decimal and in
  // hexadecimal references, and a stranger's field named after the
  // reference's digits that would make it a javascript: link.
  for (const char* mailto : {"&#109;&#97;&#105;&#108;&#116;&#111;&#58;",
                             "&#x6D;&#x61;&#x69;&#x6C;&#x74;&#x6F;&#x3A;"}) {
    const std::string hex = mailto[2] == 'x' ? "x" : "";
    const Fields fields = {
        {"Form_Name", "contact"},
        {hex + (hex.empty() ? "109" : "6D"),
         (hex.empty() ? "106" : "6A") +
             std::string(";avascript:void(document.body.setAttribute("
                         "'data-pwned','1'))//")},
        {"email", "ann@example.org"},
    };
    const std::string dom = dump_template_page(
        box, fields,
        std::string("<!DOCTYPE html><html><head><title>Contact</title></head>"
                    "<body><a id=\"mail\" href=\"") +
            mailto +
            "email\">Write to us</a>"
            // The click goes through; only a link that would leave for a
            // mail program is held back, which a headless browser can't
            // start.
            "<script>var a = document.getElementById('mail');"
            "a.addEventListener('click', function(e) {"
            " if (a.protocol != 'javascript:') e.preventDefault(); });"
            "a.click();</script>"
            "</body></html>");
    EXPECT_EQ(dom.find("data-pwned"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<body><a id=\"mail\" href=\"mailto:ann@example.org\">"),
              std::string::npos)
        << dom;
  }
}

TEST_F(Browser, ARefreshGoesWhereTheTemplateSays) {
  // A thank-you page that moves on to the template's next page; a field
  // named like that page would send the visitor elsewhere.
  box.put("next.html", "<!DOCTYPE html><title>Next page</title>");
  box.put("elsewhere.html", "<!DOCTYPE html><title>Elsewhere</title>");
  const Fields fields = {{"Form_Name", "contact"},
                         {"next.html", "file://" + box.prog("elsewhere.html")},
                         {"name", "Ann"}};
  const std::string dom = dump_template_page(
      box, fields,
      "<!DOCTYPE html><html><head><title>Thanks, name</title>"
      "<meta http-equiv=\"refresh\" content=\"0; url=next.html\"></head>"
      "<body>Thanks, name</body></html>");
  EXPECT_NE(dom.find("<title>Next page</title>"), std::string::npos) << dom;
}

TEST_F(Browser, EveryUrlOfASrcsetIsTheTemplates) {
  // The image the browser picks at twice the resolution: the second of the
  // set, which no field may change, while the first is the template's
  // fixed path with a name behind it.
  const Fields fields = {
      {"Form_Name", "contact"},
      {"photo", "file://" + box.prog("stranger.png")},
      {"size", "small"},
  };
  const std::string dom = dump_template_page(
      box, fields,
      "<!DOCTYPE html><html><head><title>-</title></head><body>"
      "<img id=\"i\" srcset=\"/img/size.png 1x, photo 2x\">"
      "<script>window.onload = function() {"
      " document.title = document.getElementById('i').currentSrc; };</script>"
      "</body></html>",
      " --force-device-scale-factor=2");
  EXPECT_EQ(dom.find("stranger"), std::string::npos) << dom;
  EXPECT_NE(dom.find("/photo</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("srcset=\"/img/small.png 1x, photo 2x\""),
            std::string::npos)
      << dom;
}

TEST_F(Browser, ShowsTheErrorDocument) {
  const std::string page = box.prog("error.htm");
  ASSERT_EQ(box.run({"-h", "-o", page, "missing.dat"}).status, 1);
  const std::string dom = dump_dom(box, page);
  EXPECT_NE(dom.find("<title>Error!</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<h2>Could not open data file.</h2>"), std::string::npos)
      << dom;
}

// The text of each <cite> of `page` as Chromium renders it (innerText, in
// which each <br> is a line break), as the JSON array a page around it
// writes into its own DOM.
std::string rendered_cites(const Sandbox& box, const std::string& page) {
  const std::string wrapper = box.root.file("wrapper.html");
  write_file(
      wrapper,
      "<html><body><iframe id=\"f\" src=\"file://" + page +
          "\"></iframe><script>\n"
          "document.getElementById('f').onload = function () {\n"
          "  var cells = this.contentDocument.querySelectorAll('cite');\n"
          "  var out = document.createElement('pre');\n"
          "  out.id = 'shown';\n"
          "  out.textContent = JSON.stringify(Array.prototype.map.call(\n"
          "      cells, function (c) { return c.innerText; }));\n"
          "  document.body.appendChild(out);\n"
          "};\n"
          "</script></body></html>\n");
  const std::string dom =
      dump_dom(box, wrapper,
               " --allow-file-access-from-files --virtual-time-budget=3000");
  const std::string start = "<pre id=\"shown\">";
  const std::size_t at = dom.find(start);
  if (at == std::string::npos) return "(nothing rendered) " + dom;
  return dom.substr(at + start.size(),
                    dom.find("</pre>", at) - at - start.size());
}

TEST_F(Browser, AThreeLineMessageShowsAsThreeLines) {
  box.put("form.dat",
          "name=Ann&message=Please+ring+twice.%0D%0AThe+gate+is+blue.%0D%0A"
          "Thanks");
  const std::string page = box.prog("page.htm");
  ASSERT_EQ(box.run({"-h", "-o", page, "form.dat"}).status, 0);
  EXPECT_NE(read_file(page).find("Please ring twice.<br>\r\nThe gate is "
                                 "blue.<br>\r\nThanks</cite>"),
            std::string::npos)
      << read_file(page);
  EXPECT_EQ(rendered_cites(box, page),
            "[\"Ann\",\"Please ring twice.\\nThe gate is blue.\\nThanks\","
            "\"" MERVALE_VERSION_TEXT "\"]");
}

// No bytes are converted: the page says what they are, and the browser
// reads them so.
TEST_F(Browser, ThePageSaysItsCharacterSet) {
  struct Case {
    std::string body;
    std::string meta;      // what follows <head>
    std::string rendered;  // the first <cite>, in UTF-8
  };
  const Case cases[] = {
      {"name=J%F6rg", "<meta charset=\"windows-1252\">", "J\xc3\xb6rg"},
      {"name=J%C3%B6rg", "<meta charset=\"UTF-8\">", "J\xc3\xb6rg"},
      {"_charset_=shift_jis+&name=%93%FA%96%7B%8C%EA",
       "<meta charset=\"Shift_JIS\">", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      // A page declared in replacement would show as one U+FFFD, and one
      // declared in UTF-16 would be read as UTF-8: such a _charset_ leaves
      // the page saying what its bytes are.
      {"_charset_=iso-2022-kr&name=J%C3%B6rg", "<meta charset=\"UTF-8\">",
       "J\xc3\xb6rg"},
      {"_charset_=utf-16&name=J%F6rg", "<meta charset=\"windows-1252\">",
       "J\xc3\xb6rg"},
      {"name=Jorg", "<title>", "Jorg"},
  };
  for (const Case& c : cases) {
    box.put("form.dat", c.body);
    const std::string page = box.prog("page.htm");
    ASSERT_EQ(box.run({"-h", "-o", page, "form.dat"}).status, 0);
    EXPECT_EQ(read_file(page).rfind("<html><head>" + c.meta, 0), 0u)
        << read_file(page);
    const std::string rendered = rendered_cites(box, page);
    EXPECT_NE(rendered.find("\"" + c.rendered + "\""), std::string::npos)
        << c.body << ": " << rendered;
  }
}

}  // namespace
