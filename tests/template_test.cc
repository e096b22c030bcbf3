#include "output/template.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using namespace std::string_literals;

struct SubstituteCase {
  std::string data;
  std::string template_text;
  std::string expected;
};

std::string substitute(const std::string& data, const std::string& text,
                       const TemplateOptions& options) {
  const TemplateFields fields = template_fields_from_data(
      form_data_text(data), best_url_decoder(), text, options.field_list);
  return substitute_fields(text, fields, options).value_or("(too large)");
}

void expect_cases(const std::vector<SubstituteCase>& cases,
                  const TemplateOptions& options) {
  for (const SubstituteCase& c : cases) {
    EXPECT_EQ(visible(substitute(c.data, c.template_text, options)),
              visible(c.expected))
        << "data: " << c.data << " template: " << visible(c.template_text);
  }
}

TEST(SubstituteFields, ReplacesLongestNamesFirst) {
  expect_cases(
      {
          {"NAME=Ann", "Dear NAME,", "Dear Ann,"},
          {"NAME=Ann&NAMES=x,+y", "NAMES and NAME", "x, y and Ann"},
          {"NAME=Ann&NAMES=x,+y", "NAMESNAMENAMES", "x, yAnnx, y"},
          {"a=X", "banana", "bXnXnX"},
          {"aa=X", "aaa", "Xa"},
          {"x", "axb", "ab"},
          {"Form_Name=order&q=1", "Form: Form_Name", "Form: order"},
          {"=x&&+++=y", "abc", "abc"},
          {"a=1", "", ""},
          {"zz=1", "no names\r\nhere\r\n", "no names\r\nhere\r\n"},
          {"v=%3Cb%3E%26", "[v]", "[<b>&]"},
          // Names of equal length: the earlier field first.
          {"ab=1&bc=2", "abc", "1c"},
          {"bc=2&ab=1", "abc", "a2"},
      },
      TemplateOptions());
}

TEST(SubstituteFields, NeverSearchesAValue) {
  expect_cases(
      {
          {"name=Ann&rating=4&email=ann%40example.org&comment=Please+reply+"
           "by+email%3B+my+name+is+in+the+rating+field.",
           "Name: name\r\nRating: rating\r\nEmail: email\r\n"
           "Comment: comment\r\n",
           "Name: Ann\r\nRating: 4\r\nEmail: ann@example.org\r\n"
           "Comment: Please reply by email; my name is in the rating "
           "field.\r\n"},
          {"title=na&name=Ann", "titleme", "name"},
          {"a=X&long=cat", "long", "cat"},
          // Nor does a name reach across a value's edge.
          {"NAME=a&ab=Z", "NAMEb", "ab"},
          // Nor into what an earlier field replaced.
          {"abcd=1&cde=2", "abcde", "1e"},
          {"abcd=1&cd=2&e=3", "abcde abcd cde", "13 1 23"},
      },
      TemplateOptions());
}

TEST(SubstituteFields, JoinsTheValuesOfARepeatedName) {
  expect_cases(
      {
          // A checkbox group: every value in data order, at every
          // occurrence, and no name is looked for in what they put in.
          {"colour=red&size=L&colour=blue", "colour (size) colour",
           "red, blue (L) red, blue"},
          {"k=k2&k=3", "k k", "k2, 3 k2, 3"},
          {"a=aa&a=aa&a=aa", "a", "aa, aa, aa"},
          // An empty or absent value is a value too.
          {"x=&x=b&x", "[x]", "[, b, ]"},
          // The name's place among names of its length is its first pair's.
          {"bc=2&ab=1&bc=3", "abc", "a2, 3"},
      },
      TemplateOptions());
  TemplateOptions html;
  html.html_mode = true;
  expect_cases({{"c=%3Cb%3E&c=%26", "<p>c</p>", "<p>&lt;b&gt;, &amp;</p>"}},
               html);
}

TEST(SubstituteFields, ShowsControlCharactersInPlainValues) {
  // As a terminal would get them from `cat`; the template's own bytes and
  // the line breaks typed in a value stay as they are.
  expect_cases(
      {
          {"v=%1B%5D52%3Bc%3BeA%3D%3D%07%1B%5B2J%7F", "\x1b[1mv\x1b[0m",
           "\x1b[1m^[]52;c;eA==^G^[[2J^?\x1b[0m"},
          {"m=one%0D%0Atwo%0Athree%09x", "m", "one\r\ntwo\nthree\tx"},
          {"b=%E2%80%AEevil%C2%85", "b", "<U+202E>evil<U+0085>"},
      },
      TemplateOptions());
  // HTML values are escaped only: markup is what they could harm there.
  TemplateOptions html;
  html.html_mode = true;
  expect_cases({{"v=%1B%07", "<p>v</p>", "<p>\x1b\a</p>"}}, html);
}

TEST(SubstituteFields, RefusesADocumentBeyondTheBound) {
  // An occurrence-rich template and a long value still multiply.
  TemplateOptions options;
  options.max_size = 1 << 20;
  EXPECT_EQ(substitute("a=" + std::string(2000, 'x'), std::string(1000, 'a'),
                       options),
            "(too large)");
  // Up to the bound the text is built as usual, also where the document
  // passes the bound on the way and shrinks again behind.
  options.max_size = 8;
  EXPECT_EQ(substitute("a=xy", "aaaa", options), "xyxyxyxy");
  options.max_size = 7;
  EXPECT_EQ(substitute("a=xy", "aaaa", options), "(too large)");
  options.max_size = 12;
  EXPECT_EQ(substitute("b=xxxx&aaaaaaaaa=", "bbbaaaaaaaaa", options),
            "xxxxxxxxxxxx");
  options.max_size = 11;
  EXPECT_EQ(substitute("b=xxxx&aaaaaaaaa=", "bbbaaaaaaaaa", options),
            "(too large)");
  // A template without names passes only under the bound too.
  options.max_size = 3;
  EXPECT_EQ(substitute("zz=1", "abcd", options), "(too large)");
}

TEST(SubstituteFields, TakesOnlyTheListedFields) {
  const std::string data = "name=Ann&12345=99999&Form_Name=pay";
  const std::string text = "Pay to account 12345: name (Form_Name)";
  TemplateOptions options;
  EXPECT_EQ(substitute(data, text, options), "Pay to account 99999: Ann (pay)");
  options.field_list = std::vector<std::string>{"name", "Form_Name", "other"};
  EXPECT_EQ(substitute(data, text, options), "Pay to account 12345: Ann (pay)");
  options.field_list = std::vector<std::string>{};
  EXPECT_EQ(substitute(data, text, options), text);
  // A listed name that the sender left out shows as nothing, not as its
  // own name.
  options.field_list = std::vector<std::string>{"name", "phone", ""};
  EXPECT_EQ(substitute("name=Ann", "Name: name\nPhone: phone\n", options),
            "Name: Ann\nPhone: \n");
  options.field_list.reset();
  EXPECT_EQ(substitute("name=Ann", "Name: name\nPhone: phone\n", options),
            "Name: Ann\nPhone: phone\n");
}

TEST(SubstituteFields, MatchesOnlyTextInHtmlMode) {
  TemplateOptions html;
  html.html_mode = true;
  expect_cases(
      {
          // The template keeps its markup; values go in escaped.
          {"p=script&x=alert(1)", "<p>x</p>", "<p>alert(1)</p>"},
          {"v=%3Cscript%3E%22%26%22%27&n=%3Ci%3E", "<p>v</p><b>n</b>",
           "<p>&lt;script&gt;&quot;&amp;&quot;&#39;</p><b>&lt;i&gt;</b>"},
          {"name=it%27s", "<p>name</p>", "<p>it&#39;s</p>"},
          // Quoted attribute values take names; unquoted ones don't.
          {"x=%22+onclick%3D%27a%27", "<p class=x title=\"x\" alt='x'>x</p>",
           "<p class=x title=\"&quot; onclick=&#39;a&#39;\" alt='&quot; "
           "onclick=&#39;a&#39;'>&quot; onclick=&#39;a&#39;</p>"},
          // Tag names, attribute names, comments, declarations, scripts.
          {"b=i&name=N", "<b name=\"name\">b</b>", "<b name=\"N\">i</b>"},
          {"name=Ann", "<!-- name -->name<!--->name<!-- x --!>name",
           "<!-- name -->Ann<!--->Ann<!-- x --!>Ann"},
          {"html=X&xml=Y", "<!DOCTYPE html><?xml html?>html",
           "<!DOCTYPE html><?xml html?>X"},
          {"name=Ann", "<script>var name = '</p>';</script>name",
           "<script>var name = '</p>';</script>Ann"},
          {"name=Ann",
           "<STYLE>p.name{}</style ><xmp>name</xmp><noscript>name</noscript>"
           "name",
           "<STYLE>p.name{}</style ><xmp>name</xmp><noscript>name</noscript>"
           "Ann"},
          {"name=Ann", "</p title=\"name\">", "</p title=\"name\">"},
          // Title and textarea show their text, with '<' standing as text.
          {"name=Ann&e=e", "<title>name <b></titlee></title>name",
           "<title>Ann <b></titlee></title>Ann"},
          // A '<' right behind another's letters opens a run of its own,
          // so that no value finishes an end tag in the text.
          {"x=t", "<title>x</a</tixle></title>", "<title>t</a</tixle></title>"},
          // Attributes that run or load what they hold.
          {"name=Ann", "<p onclick=\"go('name')\" style=\"name\">",
           "<p onclick=\"go('name')\" style=\"name\">"},
          {"email=a%40b&url=javascript%3Ax&id=7",
           "<a href=\"mailto:email\">email</a><a href=\"url\">url</a>"
           "<a href=\"javascript:url\"></a><a href=\"/orders/id\"></a>",
           "<a href=\"mailto:a@b\">a@b</a><a href=\"url\">javascript:x</a>"
           "<a href=\"javascript:url\"></a><a href=\"/orders/7\"></a>"},
          // No value can join the text beside it into markup.
          {"amp=lt&x=t&-=t", "&amp;amp &x; &no-; &#x; &amp;x",
           "&amp;lt &x; &no-; &#x; &amp;t"},
          {"x=lt", "&amp&x;", "&amp&x;"},
          {"b=i&-=b", "1 < b <-b", "1 < i <-i"},
          // Where the reading is unclear, no names.
          {"name=Ann", "<p title=\"name\"", "<p title=\"name\""},
          {"name=Ann", "<script><!--</script>name",
           "<script><!--</script>name"},
          {"name=Ann", "<p>name<svg><text>name</text></svg>name",
           "<p>Ann<svg><text>name</text></svg>name"},
          // Field names no longer straddle markup.
          {"p%3Ex=1", "<p>x", "<p>x"},
      },
      html);
  // Outside HTML mode markup is text like any other.
  expect_cases(
      {{"p=script&x=alert(1)", "<p>x</p>", "<script>alert(1)</script>"},
       {"name=it%27s", "<p title='name'>", "<p title='it's'>"}},
      TemplateOptions());
}

TEST(TemplateMarks, MarksTextAndQuotedValues) {
  // '+' marks a byte that a name may cover.
  const std::pair<std::string, std::string> cases[] = {
      {"ab<p x=\"cd\" y=e>fg</p>", "++------++------++----"},
      {"<!--a-->b<!x>c", "--------+----+"},
      {"a&amp;b &c", "+-----++--"},
      {"a&b&c d", "+-----+"},
      {"<title>a</b</c>d", "-------+-------+"},
  };
  for (const auto& [text, expected] : cases) {
    std::string marks;
    for (bool b : template_marks(text, true).name_bytes)
      marks += b ? '+' : '-';
    EXPECT_EQ(marks, expected) << text;
  }
  // The text is taken whole: cutting it at a NUL is the reader's part.
  EXPECT_EQ(template_marks("<a\0b"s, false).name_bytes,
            std::vector<bool>(4, true));
}

TEST(SubstituteFields, JudgesAUrlAsTheBrowserDecodesIt) {
  TemplateOptions html;
  html.html_mode = true;
  const std::string mailto =
      "&#109;&#97;&#105;&#108;&#116;&#111;&#58;";  // "mailto:"
  const std::string hex_mailto = "&#x6D;&#x61;&#x69;&#x6C;&#x74;&#x6F;&#x3A;";
  expect_cases(
      {
          // A hidden address: no name starts inside a reference, and the
          // decoded scheme lets the address's own name be replaced.
          {"109=106;avascript:alert(1)//&email=a%40b",
           "<a href=\"" + mailto + "email\">",
           "<a href=\"" + mailto + "a@b\">"},
          {"x6D=x6A&6D=6A&email=a%40b", "<a href=\"" + hex_mailto + "email\">",
           "<a href=\"" + hex_mailto + "a@b\">"},
          // A '#' of "&#" that starts no reference: no name joins it.
          {"x6D=e", "<a href=\"&#xx6D\">", "<a href=\"&#xx6D\">"},
          // Nor a reference without ';' that is the delimiter itself.
          {"mp=0a&x=1", "<a href=\"&#x2Fmp;x\">", "<a href=\"&#x2Fmp;1\">"},
          // Schemes that references, tabs or leading controls spell.
          {"name=x",
           "<a href=\"&#106;avascript:name\"><a href=\"java&#x09;script:name\">"
           "<a href=\"&#1; javascript:name\"><a "
           "href=\"javascript&colon;name\">",
           "<a href=\"&#106;avascript:name\"><a href=\"java&#x09;script:name\">"
           "<a href=\"&#1; javascript:name\"><a "
           "href=\"javascript&colon;name\">"},
          {"name=x&id=7",
           "<a href=\"ht&Tab;tp&colon;//h/name\"><a href=\"&sol;o&sol;id\">"
           "<a href=\"/x?a=1&amp;name\">",
           "<a href=\"ht&Tab;tp&colon;//h/x\"><a href=\"&sol;o&sol;7\">"
           "<a href=\"/x?a=1&amp;x\">"},
          // No name at once behind a leading '/' or "https:", where a value
          // would start a host of its own; where the template itself puts a
          // name in the host's place, the value is the host.
          {"id=%2Fevil.example&q=%5Cevil.example",
           "<a href=\"/id\"><a href=\"/&#x09;q\"><a href=\"https:id\">"
           "<a href=\"/o/id?q\"><a href=\"mailto:id\">",
           "<a href=\"/id\"><a href=\"/&#x09;q\"><a href=\"https:id\">"
           "<a href=\"/o//evil.example?\\evil.example\">"
           "<a href=\"mailto:/evil.example\">"},
          {"email=V&mail=W",
           "<a href=\"https://email\"><a href=\"//email\"><a "
           "href=\"http:email\">",
           "<a href=\"https://V\"><a href=\"//V\"><a href=\"http:eW\">"},
          // A refresh's URL is a URL; other meta content is text.
          {"name=https%3A%2F%2Fevil.example%2F",
           "<meta http-equiv=\"refresh\" content=\"0; url=name\">"
           "<meta http-equiv=Refresh content=\"0;name\">"
           "<meta http-equiv=\"refresh\" content=\"url=/x?name\">"
           "<meta http-equiv=\"refresh\" content=\"0; url=/name\">",
           "<meta http-equiv=\"refresh\" content=\"0; url=name\">"
           "<meta http-equiv=Refresh content=\"0;name\">"
           "<meta http-equiv=\"refresh\" content=\"url=/x?name\">"
           "<meta http-equiv=\"refresh\" content=\"0; url=/name\">"},
          {"name=Ann",
           "<meta http-equiv=\"refresh\" content=\"5; URL='/thanks?name'\">"
           "<meta name=\"author\" content=\"name\">",
           "<meta http-equiv=\"refresh\" content=\"5; URL='/thanks?Ann'\">"
           "<meta name=\"author\" content=\"Ann\">"},
          // Each URL of a list on its own; a barred scheme bars the rest.
          {"name=x",
           "<img srcset=\"/a.png 1x, name 2x\"><img srcset=\"/i/name "
           "1x,/j/name "
           "2x\"><img srcset=\"javascript:a 1x, /b/name 2x\">"
           "<a ping=\"/p/name name\"><object archive=\"a.jar /j/name\">",
           "<img srcset=\"/a.png 1x, name 2x\"><img srcset=\"/i/x 1x,/j/x "
           "2x\"><img srcset=\"javascript:a 1x, /b/name 2x\">"
           "<a ping=\"/p/x name\"><object archive=\"a.jar /j/x\">"},
          // A value stays inside the URL it stands in: the white space and
          // (in srcset) the commas that would start another URL of the
          // list, on a host the sender names, are percent-encoded there.
          {"name=a%2C+https%3A%2F%2Fevil.example%2Fi.png%09x%0A",
           "<img srcset=\"/i/name 2x\"><a ping=\"/p/name\" "
           "href=\"/h/name\">name</a>",
           "<img srcset=\"/i/a%2C%20https://evil.example/i.png%09x%0A 2x\">"
           "<a ping=\"/p/a,%20https://evil.example/i.png%09x%0A\" "
           "href=\"/h/a, https://evil.example/i.png\tx\n\">"
           "a, https://evil.example/i.png\tx\n</a>"},
      },
      html);
}

TEST(TemplateMarks, EndsEachCommentAtItsFirstEnd) {
  const std::pair<std::string, std::string> cases[] = {
      {"<!--a--!>b<!--c-->d", "---------+--------+"},
      {"<!-->a<!--->b<!--", "-----+------+----"},
  };
  for (const auto& [text, expected] : cases) {
    std::string marks;
    for (bool b : template_marks(text, true).name_bytes)
      marks += b ? '+' : '-';
    EXPECT_EQ(marks, expected) << text;
  }
}

TEST(ApplyTemplate, ReadsTheTemplateUpToItsFirstNul) {
  OutputStream out;
  EXPECT_EQ(apply_template("a b\0b"s, "b=2", best_url_decoder(),
                           TemplateOptions(), out),
            TemplateResult::kWritten);
  EXPECT_EQ(out.buffer, "a 2");
}

}  // namespace
