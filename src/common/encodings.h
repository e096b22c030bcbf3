// Character encodings of submitted text: the names browsers give them, which
// bytes are UTF-8, and windows-1252, the encoding a browser takes text to
// be in when nothing says otherwise.
#ifndef MERVALE_COMMON_ENCODINGS_H_
#define MERVALE_COMMON_ENCODINGS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The canonical name of the encoding that `label` names, as browsers read
// labels (the WHATWG Encoding Standard): ASCII white space around it is
// ignored, and letters match in either case, so " Latin1 " gives
// "windows-1252" and "sjis" gives "Shift_JIS". Nothing for a label that
// names no encoding.
std::optional<std::string_view> encoding_for_label(std::string_view label);

constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kWindows1252 = "windows-1252";

// True when text made only of ASCII bytes means those ASCII characters in
// `encoding` (a canonical name): so in every encoding but ISO-2022-JP,
// whose escape sequences switch to other characters, and the UTF-16 ones.
bool ascii_stands_for_itself(std::string_view encoding);

// True when an HTML page that declares `encoding` (a canonical name) is read
// in it. Not so for "replacement", which makes the whole page one U+FFFD, nor
// for UTF-16BE and UTF-16LE, which a page's declaration turns into UTF-8,
// nor for x-user-defined, which it turns into windows-1252.
bool page_is_read_in(std::string_view encoding);

// True when `text` is well-formed UTF-8: no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(std::string_view text);

// The length of the UTF-8 sequence that starts with the byte 0x80 or above
// at `p` and ends before `end`, or 0 when none does. The first continuation
// byte's range depends on the lead byte: that is what keeps out overlong forms,
// surrogates and code points past U+10FFFF.
inline std::size_t utf8_sequence_length(const unsigned char* p,
                                        const unsigned char* end) {
  const unsigned char c = *p;
  std::size_t more;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) <= more) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t k = 2; k <= more; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return more + 1;
}

// What one look at a decoded text finds: where its first NUL byte ends it,
// and whether what stands before is ASCII, or at least valid UTF-8.
struct TextScan {
  std::size_t length;  // up to the first NUL; the whole text without one
  bool ascii;
  bool valid_utf8;
};
TextScan scan_text(std::string_view text);

// Appends `text`, read as windows-1252, to `utf8`. Every byte stands for
// one character, so nothing is ever lost: the five bytes that windows-1252
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1 controls
// of the same number, as browsers decode them.
void append_windows1252_as_utf8(std::string_view text, std::string& utf8);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void append_code_point(char32_t c, std::string& utf8);

#endif  // MERVALE_COMMON_ENCODINGS_H_
