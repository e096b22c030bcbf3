#include "output/row_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/blocks16.h"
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

// Writes decoded bytes as the style's escaper says.
void escape_piece(Room& room, Escaper escaper, std::string_view text) {
  switch (escaper) {
    case Escaper::kNone:
      put(room, text);
      return;
    case Escaper::kHtml: {
      std::size_t start = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view entity = html_entity(text[i]);
        if (entity.empty()) continue;
        put(room, text.substr(start, i - start));
        put(room, entity);
        start = i + 1;
      }
      put(room, text.substr(start));
      return;
    }
  }
}

// One raw name or value from `in` up to `end` or the raw '&' that ends its
// pair, decoded straight into the room; returns where it stopped.
// Trailing spaces are dropped by not counting them as used; when the room
// fills up with the field still open, the spaces at its end are held back
// (counted, not written) until the field goes on with something else.
const char* put_decoded(Room& room, const char* in, const char* end,
                        const UrlDecoder& decoder) {
  std::size_t held = 0;
  while (true) {
    if (room.used == room.size) pass(room);
    char* const at = room.data + room.used;
    const PairDecode piece =
        decoder.decode_pair(in, end, at, room.size - room.used);
    in = piece.stop;
    const FieldPiece field = field_piece(at, piece.length, piece.kinds);
    if (field.kept > 0) {
      // Something other than spaces: the held spaces were inside the field.
      // They are held only across a pass, so the room holds this piece alone.
      if (held > 0) {
        put_spaces_before(room, held, field.kept);
      } else {
        room.used += field.kept;
      }
      held = 0;
    }
    if (in == end || *in == '&') return in;
    if (field.ended) return pair_end(in, end);
    held += field.spaces;
    pass(room);
  }
}

// A raw name without a '%' from `in` to `name_end`, in a text that ends at
// `end`: its decoded bytes are its raw ones with '+' as a space, copied a
// block at a time (reading and writing up to a block more). False, with
// nothing written, where the text or the room has no block to spare.
bool put_plain_name(Room& room, const char* in, const char* name_end,
                    const char* end) {
#ifdef MERVALE_BLOCKS16
  const std::size_t length = static_cast<std::size_t>(name_end - in);
  if (static_cast<std::size_t>(end - in) < length + 16 ||
      room.size < length + 16) {
    return false;
  }
  if (room.size - room.used < length + 16) pass(room);
  char* const at = room.data + room.used;
  for (std::size_t i = 0; i < length; i += 16)
    store16_plus_as_space(load16(in + i), at + i);
  room.used += length - trailing_spaces(at, length);
  return true;
#else
  (void)room, (void)in, (void)name_end, (void)end;
  return false;
#endif
}

// As put_decoded, for an escaper that writes other bytes than it is given:
// decoded into `scratch` first and escaped from there into the room.
const char* put_decoded_escaped(Room& room, std::string& scratch,
                                const char* in, const char* end,
                                const UrlDecoder& decoder, Escaper escaper) {
  std::size_t held = 0;
  while (true) {
    const PairDecode piece =
        decoder.decode_pair(in, end, &scratch[0], scratch.size());
    in = piece.stop;
    const FieldPiece field =
        field_piece(scratch.data(), piece.length, piece.kinds);
    if (field.kept > 0) {
      put_spaces(room, held);
      escape_piece(room, escaper, std::string_view(scratch.data(), field.kept));
      held = 0;
    }
    if (in == end || *in == '&') return in;
    if (field.ended) return pair_end(in, end);
    held += field.spaces;
  }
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

// Writes the rows of short plain pairs from `pair` on while there are such
// pairs. Returns the first pair it did not write.
const char* put_plain_pairs(Room& room, const RowStyle& style, const char* pair,
                            const char* end) {
  const ShortMark middle(style.middle);
  const ShortMark terminator(style.terminator);
  while (true) {
    if (room.size - room.used < 4 * kPlainPairOutput) pass(room);
    // Kept in locals: the room's fields would otherwise be read again
    // after every byte stored.
    char* out = room.data + room.used;
    char* const last = room.data + room.size - kPlainPairOutput;
    const char* const next =
        take_plain_pairs(pair, end, [&](const PlainPair& plain) {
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
#endif

// True for a style whose rows the window way can write: a name, a mark of
// at most two bytes, the value and a terminator of at most two, nothing
// escaped.
bool plain_rows(const RowStyle& style) {
  return style.escaper == Escaper::kNone && style.row_start.empty() &&
         style.row_end.empty() && style.separator.empty() &&
         !style.absent_row_end && style.parts == RowParts::kNameAndValue &&
         style.middle.size() <= kMarkMost &&
         style.terminator.size() <= kMarkMost;
}

}  // namespace

void write_rows(OutputStream& out, const RowStyle& style, std::string_view text,
                const UrlDecoder& decoder) {
  Room room{out};
  // Room for about the whole document of a small form: a plain row is at
  // most twice its pair.
  room.data = open_room(out, 2 * text.size() + 4096, room.size);
  std::string scratch;
  if (style.escaper != Escaper::kNone) scratch.resize(room.size);
  const auto field = [&](const char* in, const char* field_end) {
    return style.escaper == Escaper::kNone
               ? put_decoded(room, in, field_end, decoder)
               : put_decoded_escaped(room, scratch, in, field_end, decoder,
                                     style.escaper);
  };
  const bool plain = plain_rows(style);
  const bool plain_names = style.escaper == Escaper::kNone;
  const bool names = style.parts != RowParts::kValues;
  const bool values = style.parts != RowParts::kNames;

  const char* const end = text.data() + text.size();
  const char* pair = text.data();
  bool first = true;
  bool short_pair = true;
  while (true) {
#ifdef MERVALE_BLOCKS16
    // The window way is tried again only after a short pair: a long one is
    // mostly followed by more of its kind.
    if (plain && short_pair) pair = put_plain_pairs(room, style, pair, end);
#endif
    const PairName name = classify_name(pair, end);
    if (!first) put(room, style.separator);
    first = false;
    put(room, style.row_start);
    if (names && !(plain_names && !name.escaped &&
                   put_plain_name(room, pair, name.name_end, end))) {
      field(pair, name.name_end);
    }
    // Where the pair ends: a value is decoded up to the '&' that ends it,
    // the decoder finding it (reading on to the text's end lets its blocks
    // run up to the '&').
    const char* next = name.cut ? pair_end(name.name_end, end) : name.name_end;
    if (!name.value && style.absent_row_end) {
      put(room, *style.absent_row_end);
    } else {
      if (names && values) put(room, style.middle);
      if (name.value) {
        next = values ? field(name.value, end) : pair_end(name.value, end);
      }
      put(room, style.row_end);
    }
    put(room, style.terminator);
    if (next == end) break;
    short_pair = static_cast<std::size_t>(next - pair) < kWindow;
    pair = next + 1;
  }
  close_room(out, room.used);
}
