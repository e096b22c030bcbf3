#include "output/row_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/blocks16.h"
#include "common/shown_text.h"
#include "formdata/form_pairs.h"
#include "output/document.h"

namespace {

// The stream's buffer while it is filled directly: `used` of its `size`
// bytes at `data` are the document's.
struct Room {
  OutputStream& out;
  char* data = nullptr;
  std::size_t size = 0;
  std::size_t used = 0;
};

// Writes out what the room holds and starts it afresh.
void pass(Room& room) {
  room.data = pass_room(room.out, room.used, room.size);
  room.used = 0;
}

// Writes `text`, across passes where the room is full.
void put_across(Room& room, std::string_view text) {
  while (!text.empty()) {
    if (room.used == room.size) pass(room);
    const std::size_t n = std::min(text.size(), room.size - room.used);
    std::memcpy(room.data + room.used, text.data(), n);
    room.used += n;
    text.remove_prefix(n);
  }
}

// Most texts put are a row's marks, a few bytes that fit.
inline void put(Room& room, std::string_view text) {
  if (text.size() > room.size - room.used) {
    put_across(room, text);
    return;
  }
  char* const at = room.data + room.used;
  for (std::size_t i = 0; i < text.size(); ++i)
    at[i] = text[i];
  room.used += text.size();
}

void put_spaces(Room& room, std::size_t count) {
  while (count > 0) {
    if (room.used == room.size) pass(room);
    const std::size_t n = std::min(count, room.size - room.used);
    std::memset(room.data + room.used, ' ', n);
    room.used += n;
    count -= n;
  }
}

// Puts `count` spaces in front of the `length` bytes at the start of the
// room, which are all that it holds.
void put_spaces_before(Room& room, std::size_t count, std::size_t length) {
  if (count <= room.size - length) {
    std::memmove(room.data + count, room.data, length);
    std::memset(room.data, ' ', count);
    room.used = count + length;
    return;
  }
  // A run of spaces longer than the room: rare enough for a copy.
  const std::string kept(room.data, length);
  room.used = 0;
  put_spaces(room, count);
  put(room, kept);
}

// How far a name or value has been written: what its pieces before left
// open (a cut sequence, a CR whose LF may follow).
struct FieldShowing {
  ShownCarry carry;
  bool after_cr = false;
};

void put_line_break(Room& room, const RowStyle& style) {
  if (style.escaper == Escaper::kHtml) {
    put(room, "<br>");
    put(room, style.terminator);
  } else {
    put(room, style.terminator);
    put(room, "  ");
  }
}

// A line break byte (CR or LF) of a name or value: CR LF is one break.
void put_break_byte(Room& room, const RowStyle& style, FieldShowing& showing,
                    char c) {
  if (c == '\n' && showing.after_cr) {
    showing.after_cr = false;
    return;
  }
  put_line_break(room, style);
  showing.after_cr = c == '\r';
}

#ifdef MERVALE_BLOCKS16
// At `out`, which has four bytes to spare, the plain style's shown form of
// `c`, a byte that does not stand for itself and starts no sequence: a
// line break as the terminator and its two spaces (`terminator`, four
// bytes of which the first `terminator_size` and two spaces are used),
// nothing for the LF of a CR LF (`after_cr`: the byte before was that CR),
// a control in caret notation. Returns where it ends. Which of these a
// byte is follows the text typed, CR and LF at random in a long message,
// so it is chosen by masks, never by a branch.
inline char* put_unshown(char* out, char c, bool& after_cr,
                         const std::uint32_t terminator,
                         std::size_t terminator_size) {
  const std::uint32_t cr = c == '\r';
  const std::uint32_t lf_of_crlf = (c == '\n') & after_cr;
  const std::uint32_t line_break = (cr | (c == '\n')) & ~lf_of_crlf & 1u;
  // '^' and the letter ('@' + c, '?' for DEL: both are c with bit 6
  // flipped), then two spaces that the next bytes overwrite.
  const std::uint32_t caret =
      0x20200000u | std::uint32_t{static_cast<unsigned char>(c) ^ 0x40u} << 8 |
      '^';
  const std::uint32_t chosen = 0u - line_break;
  const std::uint32_t mark = (terminator & chosen) | (caret & ~chosen);
  std::memcpy(out, &mark, 4);
  after_cr = cr != 0;
  return out + 2 + line_break * terminator_size - 2 * lf_of_crlf;
}
#endif

// escape_piece's plain way written straight into the room, for a piece
// that fits however much it grows: the bytes that stand for themselves go
// a block at a time, and each other byte is dealt with where it stands.
// False, with nothing written, where the room is too small or the piece
// before left a sequence open. `readable` bytes from the text's start may
// be read (at least its size): with 128 to spare the last of its bytes go
// the four-block way as well.
bool put_shown_directly(Room& room, const RowStyle& style,
                        std::string_view text, std::size_t readable,
                        FieldShowing& showing, bool ends) {
  const std::size_t n = text.size();
  // Each byte gives at most a line break or a quarter of "<U+XXXX>"; four
  // blocks may be stored whole.
  const std::size_t grows =
      std::max<std::size_t>(4, style.terminator.size() + 2);
  if (showing.carry.size > 0 || room.size - room.used < grows * n + 64 ||
      style.terminator.size() > 2) {
    return false;
  }
  const char* const in = text.data();
  char* out = room.data + room.used;
  // A line break: the terminator and its two spaces.
  char terminator[4] = {' ', ' ', ' ', ' '};
  const std::size_t terminator_size = style.terminator.size();
  std::memcpy(terminator, style.terminator.data(), terminator_size);
  std::uint32_t terminator_mark;
  std::memcpy(&terminator_mark, terminator, 4);
  bool after_cr = showing.after_cr;
  std::size_t i = 0;
  while (i < n) {
#ifdef MERVALE_BLOCKS16
    // Four blocks at a time, stored whole; each byte to show is written
    // where it stands and the rest of the four blocks stored again behind
    // it, so that a run without such bytes costs no branch of its own and
    // a line break no search. Stops at a byte that may start a sequence,
    // which the byte-wise step below takes.
    bool sequence = false;
    while (readable - i >= 128) {
      const char* const chunk = in + i;
      // The text's own bytes in the chunk: all 64 but at its end.
      const std::size_t valid = std::min<std::size_t>(64, n - i);
      const __m128i b0 = load16(chunk);
      const __m128i b1 = load16(chunk + 16);
      const __m128i b2 = load16(chunk + 32);
      const __m128i b3 = load16(chunk + 48);
      std::uint64_t unshown = std::uint64_t{unshown_bytes16(b0)} |
                              std::uint64_t{unshown_bytes16(b1)} << 16 |
                              std::uint64_t{unshown_bytes16(b2)} << 32 |
                              std::uint64_t{unshown_bytes16(b3)} << 48;
      if (valid < 64) unshown &= (std::uint64_t{1} << valid) - 1;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), b0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), b2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), b3);
      std::size_t at = 0;  // the first byte of the chunk not yet placed
      while (unshown != 0) {
        const std::size_t k = lowest_bit64(unshown);
        out += k - at;
        const char c = chunk[k];
        if (shown_class(c) == kShownMaySequence) {
          at = k;
          sequence = true;
          break;
        }
        after_cr &= k == at;
        out = put_unshown(out, c, after_cr, terminator_mark, terminator_size);
        at = k + 1;
        unshown &= unshown - 1;
        // Reads at most 64 bytes past the chunk's start: within what may be
        // read.
        std::memcpy(out, chunk + at, 64);
      }
      if (sequence) {
        i += at;
        break;
      }
      if (at < valid) after_cr = false;
      out += valid - at;
      i += valid;
      if (i == n) break;
    }
    // A block with bytes to show: each one is written where it stands, and
    // the rest of the block stored again behind it, so that a line break
    // or a control costs no search of its own (the text's last blocks).
    while (!sequence && n - i >= 32) {
      const __m128i block = load16(in + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      unsigned unshown = unshown_bytes16(block);
      if (unshown == 0) {
        i += 16;
        out += 16;
        after_cr = false;
        continue;
      }
      std::size_t at = 0;  // the first byte of the block not yet placed
      while (unshown != 0) {
        const std::size_t k = lowest_bit(unshown);
        out += k - at;
        after_cr &= k == at;
        const char c = in[i + k];
        if (shown_class(c) == kShownMaySequence) {
          at = k;
          sequence = true;
          break;
        }
        out = put_unshown(out, c, after_cr, terminator_mark, terminator_size);
        at = k + 1;
        unshown &= unshown - 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), load16(in + i + at));
      }
      if (sequence) {
        i += at;
        break;
      }
      out += 16 - at;
      if (at < 16) after_cr = false;
      i += 16;
    }
    if (i == n) break;
    if (!sequence && n - i >= 16) {
      const __m128i block = load16(in + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
      const unsigned unshown = unshown_bytes16(block);
      if (unshown == 0) {
        i += 16;
        out += 16;
        after_cr = false;
        continue;
      }
      const unsigned first = lowest_bit(unshown);
      if (first > 0) after_cr = false;
      i += first;
      out += first;
    }
#endif
    const char c = in[i];
    switch (shown_class(c)) {
      case kShownAsItself:
        *out++ = c;
        after_cr = false;
        ++i;
        break;
      case kShownLineBreak:
        if (c == '\n' && after_cr) {
          after_cr = false;
        } else {
          std::memcpy(out, terminator, 4);
          out += terminator_size + 2;
          // CR LF is one line break, taken in one step where both are here.
          after_cr = c == '\r';
          if (after_cr && i + 1 < n && in[i + 1] == '\n') {
            after_cr = false;
            ++i;
          }
        }
        ++i;
        break;
      case kShownInCaret:
        *out++ = '^';
        *out++ = caret_letter(c);
        after_cr = false;
        ++i;
        break;
      case kShownMaySequence: {
        after_cr = false;
        const int sequence = shown_sequence_length(in + i, n - i);
        if (sequence > 0) {
          out = put_code_point(in + i, sequence, out);
          i += static_cast<std::size_t>(sequence);
        } else if (sequence == 0 || ends) {
          *out++ = c;
          ++i;
        } else {
          // Cut by the piece's end: the next piece tells what it is.
          showing.carry.size = n - i;
          for (std::size_t k = 0; k < showing.carry.size; ++k)
            showing.carry.bytes[k] = in[i + k];
          i = n;
        }
        break;
      }
    }
  }
  showing.after_cr = after_cr;
  room.used = static_cast<std::size_t>(out - room.data);
  return true;
}

// Writes decoded bytes of a name or value as the style's escaper says;
// `ends` for its last piece.
void escape_piece(Room& room, const RowStyle& style, std::string_view text,
                  FieldShowing& showing, bool ends, std::size_t readable = 0) {
  if (style.escaper == Escaper::kShown &&
      put_shown_directly(room, style, text, std::max(readable, text.size()),
                         showing, ends)) {
    return;
  }
  if (style.escaper == Escaper::kShown) {
    show_piece(
        text, showing.carry, ends, LineBreaks::kKept,
        [&](std::string_view part) {
          if (part.size() == 1 && shown_class(part[0]) == kShownLineBreak) {
            put_break_byte(room, style, showing, part[0]);
          } else if (!part.empty()) {
            showing.after_cr = false;
            put(room, part);
          }
        });
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view entity = html_entity(c);
    const bool line_break = c == '\r' || c == '\n';
    if (entity.empty() && !line_break) continue;
    if (i > start) showing.after_cr = false;
    put(room, text.substr(start, i - start));
    if (line_break) {
      put_break_byte(room, style, showing, c);
    } else {
      showing.after_cr = false;
      put(room, entity);
    }
    start = i + 1;
  }
  if (start < text.size()) showing.after_cr = false;
  put(room, text.substr(start));
}

// After a piece of a name or value: a sequence cut off by the field's end,
// or by a space, stands for itself, and no LF follows a CR that a space
// follows.
void end_piece(Room& room, const RowStyle& style, FieldShowing& showing,
               const FieldPiece& field, bool done) {
  if (showing.carry.size > 0 && (done || field.spaces > 0))
    escape_piece(room, style, {}, showing, true);
  if (field.spaces > 0) showing.after_cr = false;
}

// Where the first byte of the `length` decoded bytes at `text`, of the
// DecodedKinds `kinds`, stands that the plain style does not write as it
// stands; `length` when there is none.
std::size_t first_to_show(const char* text, std::size_t length,
                          unsigned char kinds) {
  if ((kinds & (kMayHoldControl | kMayHoldHigh)) == 0) return length;
  return first_unshown(text, length);
}

// One raw name or value from `in` up to `end` or the raw '&' that ends its
// pair, decoded straight into the room; returns where it stopped. Bytes
// that stand for themselves stay where they were decoded; a piece that
// holds others is written again from `scratch`. Trailing spaces are
// dropped by not counting them as used; when the room fills up with the
// field still open, the spaces at its end are held back (counted, not
// written) until the field goes on with something else.
const char* put_decoded(Room& room, std::string& scratch, const char* in,
                        const char* end, const UrlDecoder& decoder,
                        const RowStyle& style, bool& to_show) {
  std::size_t held = 0;
  FieldShowing showing;
  to_show = false;
  while (true) {
    if (room.used == room.size) pass(room);
    char* const at = room.data + room.used;
    const PairDecode piece =
        decoder.decode_pair(in, end, at, room.size - room.used);
    in = piece.stop;
    const FieldPiece field = field_piece(at, piece.length, piece.kinds);
    const bool done = in == end || *in == '&' || field.ended;
    if ((piece.kinds & kMayHoldControl) != 0) to_show = true;
    if (field.kept > 0) {
      const std::size_t plain =
          showing.carry.size > 0 || showing.after_cr
              ? 0
              : first_to_show(at, field.kept, piece.kinds);
      if (plain < field.kept) {
        // The bytes before the first to show stay where they are (behind
        // any held spaces); the rest is written again from `scratch`.
        // With a block's room behind it for the writer's last reads.
        const std::size_t length = field.kept - plain;
        if (scratch.size() < length + 128) scratch.resize(length + 128);
        std::memcpy(&scratch[0], at + plain, length);
        if (held > 0) {
          put_spaces_before(room, held, plain);
        } else {
          room.used += plain;
        }
        if (plain > 0) showing.after_cr = false;
        escape_piece(room, style, std::string_view(scratch.data(), length),
                     showing, done, scratch.size());
      } else if (held > 0) {
        // The held spaces were inside the field. They are held only across
        // a pass, so the room holds this piece alone.
        put_spaces_before(room, held, field.kept);
      } else {
        room.used += field.kept;
      }
      held = 0;
    }
    end_piece(room, style, showing, field, done);
    if (done) return field.ended ? pair_end(in, end) : in;
    held += field.spaces;
    pass(room);
  }
}

// As put_decoded, decoded into `scratch` first and escaped from there into
// the room: the HTML style's way, and the plain style's for a value that
// will most likely be written again anyway (`to_show` tells, for the next
// value, whether this one may have held a byte the plain style shows
// otherwise: a control byte or a line break, which most values that hold
// one are written again for; a value whose only such bytes are from 0x7F,
// as in most accented text, is better searched where it was decoded).
const char* put_decoded_escaped(Room& room, std::string& scratch,
                                const char* in, const char* end,
                                const UrlDecoder& decoder,
                                const RowStyle& style, bool& to_show) {
  std::size_t held = 0;
  FieldShowing showing;
  to_show = false;
  while (true) {
    const PairDecode piece =
        decoder.decode_pair(in, end, &scratch[0], scratch.size());
    in = piece.stop;
    const FieldPiece field =
        field_piece(scratch.data(), piece.length, piece.kinds);
    const bool done = in == end || *in == '&' || field.ended;
    if ((piece.kinds & kMayHoldControl) != 0) to_show = true;
    if (field.kept > 0) {
      put_spaces(room, held);
      escape_piece(room, style, std::string_view(scratch.data(), field.kept),
                   showing, done, scratch.size());
      held = 0;
    }
    end_piece(room, style, showing, field, done);
    if (done) return field.ended ? pair_end(in, end) : in;
    held += field.spaces;
  }
}

// A raw name without a '%' from `in` to `name_end`, in a text that ends at
// `end`: its decoded bytes are its raw ones with '+' as a space, copied a
// block at a time (reading and writing up to a block more). False, with
// nothing written, where the text or the room has no block to spare, or
// where the name holds a byte that the plain style shows otherwise.
bool put_plain_name(Room& room, const char* in, const char* name_end,
                    const char* end) {
#ifdef MERVALE_BLOCKS16
  const std::size_t length = static_cast<std::size_t>(name_end - in);
  if (static_cast<std::size_t>(end - in) < length + 16) return false;
  if (room.size - room.used < length + 16) pass(room);
  // A fresh room may be smaller than the one before.
  if (room.size - room.used < length + 16) return false;
  char* const at = room.data + room.used;
  for (std::size_t i = 0; i < length; i += 16)
    store16_plus_as_space(load16(in + i), at + i);
  if (first_unshown(at, length) < length) return false;
  room.used += length - trailing_spaces(at, length);
  return true;
#else
  (void)room, (void)in, (void)name_end, (void)end;
  return false;
#endif
}

#ifdef MERVALE_BLOCKS16
// Copies `length` bytes (at most kWindow) from `in` to `out`, '+' as a
// space, in whole blocks of 16: up to 16 bytes more are read and written
// (one block even for none). Most names and values are short, so the first
// block is stored without asking.
void copy_plus_as_space(const char* in, std::size_t length, char* out) {
  store16_plus_as_space(load16(in), out);
  for (std::size_t i = 16; i < length; i += 16)
    store16_plus_as_space(load16(in + i), out + i);
}

// A mark of at most kMarkMost bytes, kept where the compiler can hold it
// in a register: the rows' own bytes, stored through a char pointer, could
// otherwise be the style's for all it knows.
constexpr std::size_t kMarkMost = 2;
struct ShortMark {
  char bytes[kMarkMost] = {};
  std::size_t size = 0;
  explicit ShortMark(std::string_view mark) : size(mark.size()) {
    std::memcpy(bytes, mark.data(), mark.size());
  }
};

// Stores all kMarkMost bytes and moves on by the mark's own size.
char* put_mark(char* out, const ShortMark& mark) {
  std::memcpy(out, mark.bytes, kMarkMost);
  return out + mark.size;
}

// The most a plain pair writes: its bytes, its marks, and the block that
// copy_plus_as_space may store past them.
constexpr std::size_t kPlainPairOutput = kWindow + 2 * kMarkMost + 16;

// The bytes of a window that the plain style shows otherwise: a pair that
// holds one is left to the general way.
std::uint64_t unshown_window(const char* window) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= std::uint64_t{unshown_bytes16(load16(window + 16 * i))} << (16 * i);
  }
  return bits;
}

// Writes the rows of short plain pairs from `pair` on while there are such
// pairs. Returns the first pair it did not write.
const char* put_plain_pairs(Room& room, const RowStyle& style, const char* pair,
                            const char* end) {
  const ShortMark middle(style.middle);
  const ShortMark terminator(style.terminator);
  while (true) {
    if (room.size - room.used < 4 * kPlainPairOutput) pass(room);
    // A small room (a stream that only collects, flushed often) is left to
    // the general way.
    if (room.size - room.used < 4 * kPlainPairOutput) return pair;
    // Kept in locals: the room's fields would otherwise be read again
    // after every byte stored.
    char* out = room.data + room.used;
    char* const last = room.data + room.size - kPlainPairOutput;
    const char* const next = take_plain_pairs(
        pair, end, unshown_window, [&](const PlainPair& plain) {
          if (out > last) return false;
          copy_plus_as_space(plain.name, plain.name_length, out);
          out = put_mark(out + plain.name_length, middle);
          if (plain.value) {
            copy_plus_as_space(plain.value, plain.value_length, out);
            out += plain.value_length;
          }
          out = put_mark(out, terminator);
          return true;
        });
    room.used = static_cast<std::size_t>(out - room.data);
    // Stopped by a pair it does not take, or by the room.
    if (next == pair || out <= last) return next;
    pair = next;
  }
}

// True for a style whose rows the window way can write: a name, a mark of
// at most two bytes, the value and a terminator of at most two, in the
// plain style, every field shown.
bool plain_rows(const RowStyle& style) {
  return style.escaper == Escaper::kShown && style.row_start.empty() &&
         style.row_end.empty() && style.separator.empty() &&
         !style.absent_row_end && style.parts == RowParts::kNameAndValue &&
         style.middle.size() <= kMarkMost &&
         style.terminator.size() <= kMarkMost &&
         (!style.hidden || style.hidden->empty());
}
#endif

// True when the pair whose raw name runs from `pair` to `name_end` is one
// the style leaves out.
bool is_hidden(const RowStyle& style, const char* pair, const char* name_end,
               const UrlDecoder& decoder, std::string& name) {
  name.resize(static_cast<std::size_t>(name_end - pair));
  name.resize(
      field_length(name.data(), decoder.decode(pair, name.size(), &name[0])));
  return std::find(style.hidden->begin(), style.hidden->end(), name) !=
         style.hidden->end();
}

// The blocks a writer of rows decodes into, kept from pair to pair.
struct RowScratch {
  std::string scratch;
  // What put_decoded_escaped decodes into. The plain style's stays small,
  // so that a piece written again from it fits the room however much it
  // grows.
  std::string decoded;
  std::string name;
};

// Writes the rows of the pairs of `text` into the room; `first` tells
// whether no row stands before them, and is cleared by the first row
// written.
void put_rows(Room& room, RowScratch& blocks, const RowStyle& style,
              std::string_view text, const UrlDecoder& decoder, bool& first) {
  if (blocks.decoded.empty()) {
    blocks.decoded.assign(
        style.escaper == Escaper::kHtml ? room.size : std::size_t{16 * 1024},
        '\0');
  }
  std::string& scratch = blocks.scratch;
  std::string& decoded = blocks.decoded;
  // Whether the last value may have held control bytes or line breaks:
  // most values of a form are like the one before, and one that will be
  // written again is better decoded into `decoded` at once.
  bool to_show = false;
  bool ignored = false;
  const auto field = [&](const char* in, const char* field_end) {
    return style.escaper == Escaper::kShown
               ? put_decoded(room, scratch, in, field_end, decoder, style,
                             ignored)
               : put_decoded_escaped(room, decoded, in, field_end, decoder,
                                     style, ignored);
  };
  const auto value = [&](const char* in, const char* field_end) {
    if (style.escaper == Escaper::kShown && !to_show)
      return put_decoded(room, scratch, in, field_end, decoder, style, to_show);
    return put_decoded_escaped(room, decoded, in, field_end, decoder, style,
                               to_show);
  };
#ifdef MERVALE_BLOCKS16
  const bool plain = plain_rows(style);
#endif
  const bool shown = style.escaper == Escaper::kShown;
  const bool hiding = style.hidden && !style.hidden->empty();
  const bool names = style.parts != RowParts::kValues;
  const bool values = style.parts != RowParts::kNames;

  const char* const end = text.data() + text.size();
  const char* pair = text.data();
  bool short_pair = true;
  while (true) {
#ifdef MERVALE_BLOCKS16
    // The window way is tried again only after a short pair: a long one is
    // mostly followed by more of its kind.
    if (plain && short_pair) pair = put_plain_pairs(room, style, pair, end);
#endif
    const PairName name = classify_name(pair, end);
    // Where the pair ends, unless its value is decoded: the decoder finds
    // the '&' that ends a value (reading on to the text's end lets its
    // blocks run up to it).
    const char* next = name.value ? nullptr
                       : name.cut ? pair_end(name.name_end, end)
                                  : name.name_end;
    if (hiding && is_hidden(style, pair, name.name_end, decoder, blocks.name)) {
      if (!next) next = pair_end(name.value, end);
    } else {
      if (!first) put(room, style.separator);
      first = false;
      put(room, style.row_start);
      if (names && !(shown && !name.escaped &&
                     put_plain_name(room, pair, name.name_end, end))) {
        field(pair, name.name_end);
      }
      if (!name.value && style.absent_row_end) {
        put(room, *style.absent_row_end);
      } else {
        if (names && values) put(room, style.middle);
        if (name.value) {
          next = values ? value(name.value, end) : pair_end(name.value, end);
        }
        put(room, style.row_end);
      }
      put(room, style.terminator);
    }
    if (next == end) break;
    short_pair = static_cast<std::size_t>(next - pair) < kWindow;
    pair = next + 1;
  }
}

// A large form's rows are written in parts of about this many bytes of
// the data text where the platform runs a thread beside the program: each
// part is decoded into a block of its own, by whichever of the two threads
// is free to take the next, and the blocks go to the document in order,
// so that two processors decode at once. Small parts, and few blocks in
// hand, keep the memory they take small beside the data: a plain row is
// at most four times its pair, so the blocks hold 2 MiB at most.
constexpr std::size_t kRowsPart = 128 * 1024;
constexpr std::size_t kPartBlocks = 4;
// A smaller text gains less than the thread and its blocks cost (a form
// of 200,000 short pairs, 1.9 MB, took longer in parts).
constexpr std::size_t kRowsInParts = 2 * 1024 * 1024;

// The parts of `text` that a large form's rows are written in: each about
// `part_size` bytes, ending just before a raw '&' (the last at the text's
// end), so that no pair spans two of them.
std::vector<std::string_view> text_parts(std::string_view text,
                                         std::size_t part_size) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (text.size() - start > part_size) {
    const std::size_t amp = text.find('&', start + part_size);
    if (amp == std::string_view::npos) break;
    parts.push_back(text.substr(start, amp - start));
    start = amp + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);

// What the caller and the thread beside it share while a large form's
// rows are written in parts. Everything but a taken block's bytes is
// guarded by `lock`.
struct PartsWriting {
  struct Block {
    OutputStream bytes;          // without a file: it only collects
    std::size_t part = kNoPart;  // the part it holds or is being filled with
    bool ready = false;
  };
  PartsWriting(const std::vector<std::string_view>& parts,
               const RowStyle& style, const UrlDecoder& decoder,
               std::size_t beside_fails_at)
      : parts(parts),
        style(style),
        decoder(decoder),
        beside_fails_at(beside_fails_at) {}
  const std::vector<std::string_view>& parts;
  const RowStyle& style;
  const UrlDecoder& decoder;
  const std::size_t beside_fails_at;
  std::mutex lock;
  std::condition_variable changed;
  Block blocks[kPartBlocks];
  std::size_t next_part = 0;  // the first part no thread has taken
  // A part the thread beside took and could not write (out of memory,
  // say): the caller writes it, and every part from then on.
  std::size_t given_back = kNoPart;
  bool stopping = false;
};

// Takes the next part to write and a free block for it, under the lock;
// null when none is left to take or no block is free.
PartsWriting::Block* take_part(PartsWriting& writing, bool caller) {
  std::size_t part = kNoPart;
  if (caller && writing.given_back != kNoPart) {
    part = writing.given_back;
  } else if (writing.next_part < writing.parts.size()) {
    part = writing.next_part;
  } else {
    return nullptr;
  }
  for (PartsWriting::Block& block : writing.blocks) {
    if (block.part != kNoPart) continue;
    if (part == writing.given_back) {
      writing.given_back = kNoPart;
    } else {
      ++writing.next_part;
    }
    block.part = part;
    block.ready = false;
    return &block;
  }
  return nullptr;
}

// Writes the rows of the block's part into it, outside the lock.
void fill_block(PartsWriting& writing, PartsWriting::Block& block,
                RowScratch& scratch) {
  OutputStream& bytes = block.bytes;
  bytes.buffer.clear();
  Room room{bytes};
  const std::string_view part = writing.parts[block.part];
  room.data = open_room(bytes, 2 * part.size() + 4096, room.size);
  bool first = true;
  put_rows(room, scratch, writing.style, part, writing.decoder, first);
  close_room(bytes, room.used);
}

void write_parts_beside(PartsWriting& writing) {
  RowScratch scratch;
  std::unique_lock<std::mutex> hold(writing.lock);
  while (true) {
    PartsWriting::Block* block = nullptr;
    writing.changed.wait(hold, [&] {
      return writing.stopping || (block = take_part(writing, false)) ||
             writing.next_part == writing.parts.size();
    });
    if (!block) return;
    hold.unlock();
    bool filled = true;
    try {
      if (block->part == writing.beside_fails_at) throw std::bad_alloc();
      fill_block(writing, *block, scratch);
    } catch (...) {
      filled = false;
    }
    hold.lock();
    if (!filled) {
      writing.given_back = block->part;
      block->part = kNoPart;
      writing.changed.notify_all();
      return;
    }
    block->ready = true;
    writing.changed.notify_all();
  }
}

// Ends the thread beside, wherever the caller stops: once told to stop it
// takes no further part.
struct BesideRunning {
  BesideRunning(platform::Platform& system, PartsWriting& writing)
      : system(system), writing(writing) {}
  BesideRunning(const BesideRunning&) = delete;
  BesideRunning& operator=(const BesideRunning&) = delete;
  ~BesideRunning() {
    {
      std::lock_guard<std::mutex> hold(writing.lock);
      writing.stopping = true;
    }
    writing.changed.notify_all();
    system.join_beside();
  }
  platform::Platform& system;
  PartsWriting& writing;
};

// The caller's side: writes parts as the thread beside does, and gives
// the document each finished block in turn.
void write_parts(OutputStream& out, PartsWriting& writing) {
  RowScratch scratch;
  const std::size_t count = writing.parts.size();
  std::size_t to_write = 0;
  std::unique_lock<std::mutex> hold(writing.lock);
  while (to_write < count) {
    PartsWriting::Block* next = nullptr;
    for (PartsWriting::Block& block : writing.blocks) {
      if (block.part == to_write && block.ready) next = &block;
    }
    if (next) {
      hold.unlock();
      write_block(out, next->bytes.buffer);
      hold.lock();
      next->part = kNoPart;
      ++to_write;
      writing.changed.notify_all();
      continue;
    }
    if (PartsWriting::Block* block = take_part(writing, true)) {
      hold.unlock();
      fill_block(writing, *block, scratch);
      hold.lock();
      block->ready = true;
      continue;
    }
    // The next block is the thread beside's, not yet written.
    writing.changed.wait(hold);
  }
}

}  // namespace

void write_rows_in_parts(OutputStream& out, const RowStyle& style,
                         std::string_view text, const UrlDecoder& decoder,
                         std::size_t part_size, std::size_t beside_fails_at) {
  // A block's rows cannot know whether a row stands before them, so only a
  // style without a separator between rows is written in parts; and only
  // the plain one, whose rows are at most four times their pairs (and four
  // bytes for an empty one), so that a block stays small: an HTML row of
  // an empty pair is some 40 bytes.
  if (out.system && text.size() > part_size && style.separator.empty() &&
      style.escaper == Escaper::kShown) {
    const std::vector<std::string_view> parts = text_parts(text, part_size);
    PartsWriting writing(parts, style, decoder, beside_fails_at);
    if (parts.size() > 1 &&
        out.system->start_beside([&writing] { write_parts_beside(writing); })) {
      BesideRunning running(*out.system, writing);
      write_parts(out, writing);
      return;
    }
  }
  Room room{out};
  // Room for about the whole document of a small form: a plain row is at
  // most twice its pair.
  room.data = open_room(out, 2 * text.size() + 4096, room.size);
  RowScratch scratch;
  bool first = true;
  put_rows(room, scratch, style, text, decoder, first);
  close_room(out, room.used);
}

void write_rows(OutputStream& out, const RowStyle& style, std::string_view text,
                const UrlDecoder& decoder) {
  write_rows_in_parts(out, style, text, decoder,
                      text.size() >= kRowsInParts ? kRowsPart : text.size());
}

void write_field_text(OutputStream& out, const RowStyle& style,
                      std::string_view text) {
  Room room{out};
  room.data = open_room(out, text.size() + 64, room.size);
  FieldShowing showing;
  escape_piece(room, style, text, showing, true);
  close_room(out, room.used);
}
