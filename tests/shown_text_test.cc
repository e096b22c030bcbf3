#include "common/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

struct ShownCase {
  std::string text;
  std::string kept;   // LineBreaks::kKept
  std::string caret;  // LineBreaks::kCaret
};

const ShownCase kCases[] = {
    {"plain text", "plain text", "plain text"},
    {"", "", ""},
    {"\x01\x08\x0b\x0c\x0e\x1f", "^A^H^K^L^N^_", "^A^H^K^L^N^_"},
    {"a\x1b]52;c;eA==\x07z", "a^[]52;c;eA==^Gz", "a^[]52;c;eA==^Gz"},
    {"del\x7f", "del^?", "del^?"},
    {"nul\0x"s, "nul^@x", "nul^@x"},
    {"tab\tstays", "tab\tstays", "tab\tstays"},
    {"one\r\ntwo\nthree\r", "one\r\ntwo\nthree\r", "one^M^Jtwo^Jthree^M"},
    // C1 controls, UTF-8 encoded, at both ends of their range.
    {"\xc2\x80\xc2\x9b\xc2\x9f", "<U+0080><U+009B><U+009F>",
     "<U+0080><U+009B><U+009F>"},
    // Neighbours that stand for themselves: NBSP, e acute, a lone lead.
    {"\xc2\xa0\xc3\xa9\xc2", "\xc2\xa0\xc3\xa9\xc2", "\xc2\xa0\xc3\xa9\xc2"},
    {"\xc2"
     "A",
     "\xc2"
     "A",
     "\xc2"
     "A"},
    // The bidirectional formatting characters, and the ones next to them.
    {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9",
     "<U+202A><U+202E><U+2066><U+2069>", "<U+202A><U+202E><U+2066><U+2069>"},
    {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac",
     "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac"},
    // Cut off at the text's end: the bytes stand for themselves.
    {"\xe2\x80", "\xe2\x80", "\xe2\x80"},
    {"J\xf6rg", "J\xf6rg", "J\xf6rg"},
};

TEST(ShownText, ShowsEachByteAsTheRuleSays) {
  for (const ShownCase& c : kCases) {
    EXPECT_EQ(shown_text(c.text, LineBreaks::kKept), c.kept) << c.text;
    EXPECT_EQ(shown_text(c.text, LineBreaks::kCaret), c.caret) << c.text;
  }
}

TEST(ShownText, EveryByteHasOneClass) {
  for (int c = 0; c < 256; ++c) {
    const ShownClass kind = shown_class(static_cast<char>(c));
    const bool control =
        (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7f;
    EXPECT_EQ(kind == kShownInCaret, control) << c;
    EXPECT_EQ(kind == kShownLineBreak, c == '\r' || c == '\n') << c;
    EXPECT_EQ(kind == kShownMaySequence, c == 0xc2 || c == 0xe2) << c;
  }
}

// A text cut into pieces at every place shows as the whole text does: a
// sequence cut across two pieces (or three) is carried.
TEST(ShownText, PiecesShowAsTheWholeText) {
  for (const ShownCase& c : kCases) {
    for (std::size_t first = 0; first <= c.text.size(); ++first) {
      for (std::size_t second = first; second <= c.text.size(); ++second) {
        std::string shown;
        ShownCarry carry;
        const auto put = [&](std::string_view part) {
          // With kKept a line break always comes alone.
          if (part.find_first_of("\r\n") != std::string_view::npos) {
            EXPECT_EQ(part.size(), 1u);
          }
          shown += part;
        };
        const std::string_view text = c.text;
        show_piece(text.substr(0, first), carry, false, LineBreaks::kKept, put);
        show_piece(text.substr(first, second - first), carry, false,
                   LineBreaks::kKept, put);
        show_piece(text.substr(second), carry, true, LineBreaks::kKept, put);
        EXPECT_EQ(shown, c.kept)
            << c.text << " cut at " << first << ", " << second;
        EXPECT_EQ(carry.size, 0u);
      }
    }
  }
}

}  // namespace
