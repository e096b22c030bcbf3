// How text that strangers typed is shown where it reaches a terminal or a
// plain-text viewer (plain documents, values put into a plain template,
// messages): nothing in it may act on the terminal or reorder what a
// reader sees.
//   - The control bytes 0x00-0x08, 0x0B, 0x0C, 0x0E-0x1F and 0x7F are shown
//     in caret notation, as `cat -v` and `less` show them: ^@ ^A ... ^_,
//     ESC as ^[ and DEL as ^?.
//   - The UTF-8 encoded C1 controls U+0080-U+009F, and the bidirectional
//     formatting characters U+202A-U+202E and U+2066-U+2069, are shown as
//     <U+0080> ... <U+2069>, as `less` shows them.
//   - TAB stands for itself. CR and LF are line breaks, which each caller
//     shows in its own way (LineBreaks).
// Every other byte, a lone or cut-off UTF-8 lead byte included, stands for
// itself.
#ifndef MERVALE_COMMON_SHOWN_TEXT_H_
#define MERVALE_COMMON_SHOWN_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "common/blocks16.h"

// What a byte is to the rule above, for a writer that wants to pass the
// common bytes on in runs.
enum ShownClass : unsigned char {
  kShownAsItself = 0,
  kShownInCaret = 1,    // a control byte: two bytes, '^' and caret_letter
  kShownLineBreak = 2,  // CR or LF
  // 0xC2 or 0xE2: the first byte of every sequence shown as <U+XXXX>
  kShownMaySequence = 3,
};

struct ShownClassTable {
  ShownClass of[256];
  constexpr ShownClassTable() : of() {
    for (int c = 0; c < 256; ++c) {
      of[c] = c == '\t'                ? kShownAsItself
              : c == '\r' || c == '\n' ? kShownLineBreak
              : c < 0x20 || c == 0x7f  ? kShownInCaret
              : c == 0xc2 || c == 0xe2 ? kShownMaySequence
                                       : kShownAsItself;
    }
  }
};
inline constexpr ShownClassTable kShownClasses{};

inline ShownClass shown_class(char c) {
  return kShownClasses.of[static_cast<unsigned char>(c)];
}

// The first byte of the `length` at `text` that does not stand for itself
// (a control, a line break, or the first byte of a sequence that may be
// shown as <U+XXXX>); `length` when there is none.
std::size_t first_unshown(const char* text, std::size_t length);

#ifdef MERVALE_BLOCKS16
// 0xFF in each place of `block` whose byte does not stand for itself.
inline __m128i unshown_mask16(__m128i block) {
  const __m128i at_most_1f =
      _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1f)), block);
  const __m128i tab = _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'));
  // 0xC2 and 0xE2 are the two bytes that give 0xE2 with bit 5 set.
  const __m128i others =
      _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x7f)),
                   _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x20)),
                                  _mm_set1_epi8('\xe2')));
  return _mm_or_si128(_mm_andnot_si128(tab, at_most_1f), others);
}

// Bit i set where byte i of `block` does not stand for itself.
inline unsigned unshown_bytes16(__m128i block) {
  return static_cast<unsigned>(_mm_movemask_epi8(unshown_mask16(block)));
}
#endif

// The letter behind '^' for a control byte (or CR, LF): '@' + c, '?' for DEL.
inline char caret_letter(char c) {
  return c == '\x7f' ? '?' : static_cast<char>(c + '@');
}

// The longest text a byte or a sequence is shown as: "<U+XXXX>".
constexpr std::size_t kLongestShown = 8;

// At `p`, whose byte is kShownMaySequence, `available` bytes of the text
// being at hand: 2 or 3 when they start a sequence shown as <U+XXXX> (its
// length); 0 when they do not, the lead byte then standing for itself; -1
// when fewer bytes are at hand than tell, and the text may go on.
int shown_sequence_length(const char* p, std::size_t available);

// Writes the shown form of the sequence of `length` bytes at `p` that
// shown_sequence_length found ("<U+XXXX>", kLongestShown bytes) at `out`.
char* put_code_point(const char* p, int length, char* out);

enum class LineBreaks {
  kKept,   // CR and LF are written as they are, for the caller to handle
  kCaret,  // shown as ^M and ^J, for text that must stay on one line
};

// A text shown in pieces, such as a value decoded into a buffer a part at a
// time: the first bytes of a sequence cut by a piece's end wait here for
// the next piece.
struct ShownCarry {
  char bytes[2];
  std::size_t size = 0;
};

namespace shown_text_detail {
// Shows the carried bytes as far as `next` (the start of the next piece)
// tells what they are; returns how many bytes of `next` that used.
std::size_t resolve_carry(ShownCarry& carry, std::string_view next,
                          bool text_ends, char* out, std::size_t& written);
}  // namespace shown_text_detail

// Hands the shown form of `piece` to `put` (called with std::string_view
// parts, never across a line break when `breaks` is kKept, CR and LF then
// being given to `put` alone, one byte each). `carry` holds what the piece
// before left open; a sequence cut at the piece's end stays in it unless
// `text_ends`.
template <typename Put>
void show_piece(std::string_view piece, ShownCarry& carry, bool text_ends,
                LineBreaks breaks, Put&& put) {
  char shown[2 * kLongestShown];
  std::size_t start = 0;
  if (carry.size > 0) {
    std::size_t written = 0;
    start = shown_text_detail::resolve_carry(carry, piece, text_ends, shown,
                                             written);
    put(std::string_view(shown, written));
  }
  std::size_t i = start;
  while (i < piece.size()) {
    // The bytes that stand for themselves go on in runs.
    const std::size_t next =
        i + first_unshown(piece.data() + i, piece.size() - i);
    if (next > i) put(piece.substr(i, next - i));
    if (next == piece.size()) return;
    i = next;
    const ShownClass kind = shown_class(piece[i]);
    if (kind == kShownLineBreak && breaks == LineBreaks::kKept) {
      put(piece.substr(i, 1));
      ++i;
      continue;
    }
    if (kind == kShownMaySequence) {
      const int sequence =
          shown_sequence_length(piece.data() + i, piece.size() - i);
      if (sequence < 0 && !text_ends) {
        carry.size = piece.size() - i;
        for (std::size_t k = 0; k < carry.size; ++k)
          carry.bytes[k] = piece[i + k];
        return;
      }
      if (sequence <= 0) {
        // No such sequence: the lead byte stands for itself.
        put(piece.substr(i, 1));
        ++i;
        continue;
      }
      const std::size_t written = static_cast<std::size_t>(
          put_code_point(piece.data() + i, sequence, shown) - shown);
      put(std::string_view(shown, written));
      i += static_cast<std::size_t>(sequence);
      continue;
    }
    shown[0] = '^';
    shown[1] = caret_letter(piece[i]);
    put(std::string_view(shown, 2));
    ++i;
  }
}

// The whole of `text`, shown.
std::string shown_text(std::string_view text, LineBreaks breaks);

#endif  // MERVALE_COMMON_SHOWN_TEXT_H_
