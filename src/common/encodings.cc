/*
 * Resolves encoding labels through a constant table, scans text for its first NUL and for
 * well-formed UTF-8, and produces UTF-8 from windows-1252 bytes or single code points. The
 * canonical names that the label lookup gives out are the spelling the two yes-or-no questions
 * about an encoding compare with, so a raw label has to go through the lookup first. Both public
 * scans share one loop and differ only in whether a NUL ends the text. Nothing is kept between
 * calls: the tables are constant, and the appending functions change only the string they are
 * handed.
 */
#include "common/encodings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/blocks16.h"

namespace {

// Both views point at string literals, so a name handed out from the table stays valid for the
// whole run.
struct Label {
  // Must stay lower case: the lookup lowers only the caller's letters, so an entry with a capital
  // could never match.
  std::string_view label;  // lower case
  std::string_view name;   // the canonical name
};

// Every label of the Encoding Standard, with the encoding it names.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// The vertical tab is not among these, unlike in the C library's isspace, and the locale has no
// say.
bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Changes only A to Z, whatever the locale; digits, punctuation and bytes from 0x80 up come back
// as they are.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The characters of windows-1252's bytes 0x80-0x9F; every other byte is the
// character of its own number.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Trimming narrows the view and copies nothing. A label that is empty, or becomes so by trimming,
// matches no entry because the table has no empty label, and so gives nothing.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_white_space(label.front())) {
    label.remove_prefix(1);
  }
  while (!label.empty() && is_ascii_white_space(label.back())) {
    label.remove_suffix(1);
  }
  for (const Label& known : kLabels) {
    // Equal sizes are what keep the index below inside both strings, and they stop a mere prefix
    // from matching: "utf-8x" is not "utf-8".
    if (known.label.size() != label.size()) continue;
    std::size_t i = 0;
    while (i < label.size() && ascii_lower(label[i]) == known.label[i])
      ++i;
    // The index reaches the end only when no character differed.
    if (i == label.size()) return known.name;
  }
  return std::nullopt;
}

// The comparison is exact, capitals included: "UTF-16LE" gives false, but the label "utf-16le"
// would give true, as would a name the table doesn't know.
bool ascii_stands_for_itself(std::string_view encoding) {
  return encoding != "ISO-2022-JP" && encoding != "UTF-16BE" &&
         encoding != "UTF-16LE";
}

// Not the same set as above: ISO-2022-JP is true here, while "replacement" and "x-user-defined"
// are false here and true there.
bool page_is_read_in(std::string_view encoding) {
  return encoding != "replacement" && encoding != "UTF-16BE" &&
         encoding != "UTF-16LE" && encoding != "x-user-defined";
}

namespace {

// Scans `text` up to its first NUL, or to its end with `nul_ends` false,
// checking UTF-8 on the way.
TextScan scan_utf8(std::string_view text, bool nul_ends) {
  // Starts from the best outcome, and the loop only ever takes away from it. Empty text never
  // enters the loop and so comes out as length 0, ASCII and valid.
  TextScan scan{text.size(), true, true};
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    // Runs of ASCII a block at a time: most submitted text is ASCII.
#ifdef MERVALE_BLOCKS16
    while (end - p >= 16) {
      const __m128i block = load16(reinterpret_cast<const char*>(p));
      // One bit for each byte the block loop can't step over. If a block starts with "caf" and
      // then 0xC3 0xA9, bits 3 and 4 are set, and the scan moves on by 3 to the 0xC3. With
      // nul_ends false a NUL sets no bit and passes as ordinary ASCII.
      const unsigned stop =
          bytes_high16(block) | (nul_ends ? bytes_equal16(block, '\0') : 0u);
      if (stop != 0) {
        p += lowest_bit(stop);
        break;
      }
      p += 16;
    }
    // ASCII text whose last full block ends exactly at the end, such as 32 plain bytes, leaves
    // nothing to look at; without this test the next line would read past the text.
    if (p == end) break;
#endif
    const unsigned char c = *p;
    // Has to come before the ASCII test, which a NUL would pass too. The NUL itself is not counted
    // in the length, and bytes behind it affect neither flag.
    if (c == 0 && nul_ends) {
      scan.length = static_cast<std::size_t>(p - begin);
      break;
    }
    if (c < 0x80) {
      ++p;
      continue;
    }
    scan.ascii = false;
    // The byte is known to be 0x80 or above here, as the called function requires. Jumping over
    // the whole sequence can't miss a NUL, since every byte after the lead must lie in 0x80 to
    // 0xBF.
    const std::size_t length = utf8_sequence_length(p, end);
    if (length > 0) {
      p += length;
      continue;
    }
    scan.valid_utf8 = false;
    // Not UTF-8: from here only where a NUL ends it counts.
    if (nul_ends) {
      // The flags are settled now, so a plain search replaces the decoding. The bytes 41 FF 00 42
      // give length 2, not ASCII, not valid. With no NUL found, the length stays that of the whole
      // text.
      const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
      if (nul != nullptr) {
        scan.length = static_cast<std::size_t>(
            static_cast<const unsigned char*>(nul) - begin);
      }
    }
    break;
  }
  return scan;
}

}  // namespace

TextScan scan_text(std::string_view text) {
  return scan_utf8(text, true);
}

// A NUL is a valid character here and the scan goes on behind it: 'a', NUL, 0xFF is invalid for
// this function, while scan_text stops at the NUL and reports one valid byte.
bool is_valid_utf8(std::string_view text) {
  return scan_utf8(text, false).valid_utf8;
}

// The limits are the largest values that 7, 11 and 16 payload bits hold, plus one, so each code
// point gets its shortest form. Surrogates are not singled out: U+D800 would become ED A0 80,
// which is_valid_utf8 rejects, so callers must not pass them if the result is to be valid.
void append_code_point(char32_t c, std::string& utf8) {
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example: the top four bits give E2, the middle six 82, the last six AC.
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void append_windows1252_as_utf8(std::string_view text, std::string& utf8) {
  // Each byte becomes at most three; written through a pointer, with the
  // runs of ASCII copied eight bytes at a time.
  const std::size_t start = utf8.size();
  // Reserves the worst case up front so that the loop needs no check for room. `text` must not be
  // a view into `utf8`, because growing the string may move its bytes. The output pointer is taken
  // only afterwards for the same reason.
  utf8.resize(start + 3 * text.size());
  char* out = &utf8[0] + start;
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    if (end - in >= 8) {
      std::uint64_t block;
      // memcpy reads the eight bytes at any alignment. The mask tests the high bit of every byte,
      // so byte order doesn't matter.
      std::memcpy(&block, in, 8);
      if ((block & 0x8080808080808080u) == 0) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
    }
    // Takes a single byte, either from a block with a high byte in it or from the last seven or
    // fewer; the block test is then tried again from the next byte.
    const unsigned char c = static_cast<unsigned char>(*in++);
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    // 0x80 goes through the table to U+20AC and takes three bytes; 0xE9 is U+00E9 itself and takes
    // two, C3 A9.
    const char32_t code = c < 0xA0 ? kWindows1252High[c - 0x80] : c;
    // Two forms are enough: the codes that get here run from 0x81 to 0x2122, so none needs one
    // byte or four.
    if (code < 0x800) {
      *out++ = static_cast<char>(0xC0 | (code >> 6));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out++ = static_cast<char>(0xE0 | (code >> 12));
      *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Cuts off the unused reserve. The bytes 35 20 80 reserve nine and fill five: 35 20 E2 82 AC.
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}
