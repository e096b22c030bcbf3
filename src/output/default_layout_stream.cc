#include "output/default_layout_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/blocks16.h"
#include "formdata/form_scan.h"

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

void put(Room& room, std::string_view text) {
  while (!text.empty()) {
    if (room.used == room.size) pass(room);
    const std::size_t n = std::min(text.size(), room.size - room.used);
    std::memcpy(room.data + room.used, text.data(), n);
    room.used += n;
    text.remove_prefix(n);
  }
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

// Writes the bytes of `text` escaped for an HTML page.
void put_escaped(Room& room, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view entity = html_entity(text[i]);
    if (entity.empty()) continue;
    put(room, text.substr(start, i - start));
    put(room, entity);
    start = i + 1;
  }
  put(room, text.substr(start));
}

std::size_t trailing_spaces(const char* text, std::size_t length) {
  std::size_t spaces = 0;
  while (spaces < length && text[length - 1 - spaces] == ' ')
    ++spaces;
  return spaces;
}

// One name or value: the raw bytes from `in` up to `end` or the first raw
// '&'. A decoded NUL ends it when `nul_ends`. Returns where its pair ends
// (the '&' or `end`).
//
// Plain style: decoded straight into the room. Trailing spaces are dropped
// by not counting them as used; when the room fills up with the field still
// open, the spaces at its end are held back (counted, not written) until
// the field goes on with something else. The first `open` decoded bytes of
// the field may already stand in the room, behind what it counts as used.
const char* stream_plain_field(Room& room, const char* in, const char* end,
                               const UrlDecoder& decoder, bool nul_ends,
                               std::size_t open = 0) {
  std::size_t held = 0;
  while (true) {
    if (room.used == room.size) pass(room);
    char* const at = room.data + room.used;
    const PairDecode piece =
        decoder.decode_pair(in, end, at + open, room.size - room.used - open);
    in = piece.stop;
    std::size_t length = open + piece.length;
    open = 0;
    bool done = in == end || *in == '&';
    if (nul_ends) {
      if (const void* nul = std::memchr(at, '\0', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - at);
        in = pair_end(in, end);
        done = true;
      }
    }
    const std::size_t spaces = trailing_spaces(at, length);
    if (spaces < length) {
      // Something other than spaces: the held spaces were inside the field.
      // They are held only across a pass, so the room holds this piece alone.
      if (held > 0) {
        put_spaces_before(room, held, length - spaces);
      } else {
        room.used += length - spaces;
      }
      held = 0;
    }
    if (done) return in;
    held += spaces;
    pass(room);
  }
}

// HTML style: as stream_plain_field, but decoded into `scratch` first and
// escaped from there into the room.
const char* stream_html_field(Room& room, std::string& scratch, const char* in,
                              const char* end, const UrlDecoder& decoder,
                              bool nul_ends) {
  std::size_t held = 0;
  while (true) {
    const PairDecode piece =
        decoder.decode_pair(in, end, &scratch[0], scratch.size());
    in = piece.stop;
    std::size_t length = piece.length;
    bool done = in == end || *in == '&';
    if (nul_ends) {
      if (const void* nul = std::memchr(scratch.data(), '\0', length)) {
        length = static_cast<std::size_t>(static_cast<const char*>(nul) -
                                          scratch.data());
        in = pair_end(in, end);
        done = true;
      }
    }
    const std::size_t spaces = trailing_spaces(scratch.data(), length);
    if (spaces < length) {
      put_spaces(room, held);
      put_escaped(room, std::string_view(scratch.data(), length - spaces));
      held = 0;
    }
    if (done) return in;
    held += spaces;
  }
}

// The longest raw name, and the longest start of a raw value, that the short
// way takes. Most forms have short names; long values go on through the
// decoder.
constexpr std::size_t kShortName = 32;
constexpr std::size_t kShortValue = 16;

// Ends the line of a short pair at `out`, which the room then holds up to.
void end_short_line(Room& room, char* out, std::string_view terminator) {
  for (char c : terminator)
    *out++ = c;
  room.used = static_cast<std::size_t>(out - room.data);
}

// Ends a short pair whose name, ": " and the first bytes of its value (from
// `value` to `out`) stand in the room, `in` being the raw byte behind them.
// At the pair's end the value is trimmed and the line ended; otherwise (a
// long value, or an escape) the general way goes on from `in`, the value's
// first bytes already in the room. Returns where the pair ends.
const char* finish_short_value(Room& room, char* value, char* out,
                               const char* in, const char* end,
                               const UrlDecoder& decoder,
                               std::string_view terminator) {
  if (in < end && *in != '&') {
    room.used = static_cast<std::size_t>(value - room.data);
    in = stream_plain_field(room, in, end, decoder, true,
                            static_cast<std::size_t>(out - value));
    put(room, terminator);
    return in;
  }
  while (out > value && out[-1] == ' ')
    --out;
  end_short_line(room, out, terminator);
  return in;
}

// A pair in plain style, the short way: most pairs of most forms are a
// short name and a short value, for which calling the decoder (twice) costs
// more than decoding them here byte by byte. Returns where the pair ends,
// or null, with nothing written, for a pair it leaves to the general way:
// a name that is long or holds a '%' (which may stand for '=' or NUL).
const char* stream_short_pair(Room& room, const char* pair, const char* end,
                              const UrlDecoder& decoder,
                              std::string_view terminator) {
  if (room.size - room.used < kShortName + kShortValue + 4) return nullptr;
  char* const name = room.data + room.used;
#ifdef MERVALE_BLOCKS16
  // A block of the name, then a block of the value, each stored whole with
  // '+' as a space and then cut where it ends: names of up to 15 bytes.
  if (end - pair >= 32) {
    const __m128i name_block = load16(pair);
    const unsigned name_stops = bytes_equal16(name_block, '=') |
                                bytes_equal16(name_block, '&') |
                                bytes_equal16(name_block, '%');
    if (name_stops == 0) return nullptr;
    const unsigned name_length = lowest_bit(name_stops);
    const char* in = pair + name_length;
    if (*in == '%') return nullptr;
    store16_plus_as_space(name_block, name);
    char* out = name + name_length;
    while (out > name && out[-1] == ' ')
      --out;
    *out++ = ':';
    *out++ = ' ';
    if (*in == '=') {
      ++in;
      char* const value = out;
      const __m128i value_block = load16(in);
      const unsigned value_stops =
          bytes_equal16(value_block, '&') | bytes_equal16(value_block, '%');
      store16_plus_as_space(value_block, value);
      const unsigned value_length =
          value_stops == 0 ? 16 : lowest_bit(value_stops);
      return finish_short_value(room, value, value + value_length,
                                in + value_length, end, decoder, terminator);
    }
    end_short_line(room, out, terminator);
    return in;
  }
#endif
  char* out = name;
  const char* in = pair;
  const char* const name_limit =
      pair +
      std::min<std::size_t>(static_cast<std::size_t>(end - pair), kShortName);
  while (in < name_limit && *in != '=' && *in != '&' && *in != '%') {
    *out++ = *in == '+' ? ' ' : *in;
    ++in;
  }
  if (in < end && *in != '=' && *in != '&') return nullptr;
  while (out > name && out[-1] == ' ')
    --out;
  *out++ = ':';
  *out++ = ' ';
  if (in < end && *in == '=') {
    ++in;
    char* const value = out;
    const char* const value_limit =
        in +
        std::min<std::size_t>(static_cast<std::size_t>(end - in), kShortValue);
    while (in < value_limit && *in != '&' && *in != '%') {
      *out++ = *in == '+' ? ' ' : *in;
      ++in;
    }
    return finish_short_value(room, value, out, in, end, decoder, terminator);
  }
  end_short_line(room, out, terminator);
  return in;
}

#ifdef MERVALE_BLOCKS16
// Bit i set where byte i of the 64 bytes at `p` is `c`.
std::uint64_t bytes_equal64(const char* p, char c) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    mask |= std::uint64_t{bytes_equal16(load16(p + 16 * i), c)} << (16 * i);
  }
  return mask;
}

// Bits `from` to `to` - 1 set (from <= to <= 64, from < 64).
std::uint64_t bit_range(unsigned from, unsigned to) {
  const std::uint64_t below_to =
      to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return below_to & ~((std::uint64_t{1} << from) - 1);
}

// Copies `length` bytes (at most 64) from `in` to `out`, '+' as a space, in
// whole blocks of 16: up to 16 bytes more are read and written (one block
// even for none). Most names and values are short, so the first block is
// stored without asking.
void copy_plus_as_space(const char* in, std::size_t length, char* out) {
  store16_plus_as_space(load16(in), out);
  for (std::size_t i = 16; i < length; i += 16)
    store16_plus_as_space(load16(in + i), out + i);
}

// How many of the bytes from..to - 1 of the window are left when the
// spaces and '+' at their end are trimmed.
// `spaces` marks them; it is made only for the first field that ends with
// one, since most do not.
unsigned trimmed_length(const char* window, std::uint64_t& spaces,
                        bool& have_spaces, unsigned from, unsigned to) {
  if (to == from || (window[to - 1] != ' ' && window[to - 1] != '+')) {
    return to - from;
  }
  if (!have_spaces) {
    spaces = bytes_equal64(window, ' ') | bytes_equal64(window, '+');
    have_spaces = true;
  }
  const std::uint64_t kept = ~spaces & bit_range(from, to);
  return kept == 0 ? 0
                   : 64 - static_cast<unsigned>(__builtin_clzll(kept)) - from;
}

// Many short pairs in plain style, a window of 64 bytes at a time: where
// each pair, name and trailing run of spaces ends comes from bit masks of
// the window, so that finding the next pair does not wait for the last one
// to be written. Takes every pair that ends at a '&' inside the window and
// holds no '%'. Returns the first pair it did not take.
const char* stream_short_pairs(Room& room, const char* pair, const char* end,
                               std::string_view terminator) {
  constexpr std::size_t kMostPerPair = 64 + 2 + 64 + 2 + 16;
  if (room.size - room.used < kMostPerPair) return pair;
  // Kept in locals: the room's fields would otherwise be read again after
  // every byte stored.
  char* out = room.data + room.used;
  char* const last = room.data + room.size - kMostPerPair;
  const char terminator_first = terminator[0];
  const bool terminator_pair = terminator.size() == 2;
  while (end - pair >= 64 + 16) {
    const char* const window = pair;
    std::uint64_t amps = bytes_equal64(window, '&');
    if (amps == 0) break;  // a long pair
    const std::uint64_t escapes = bytes_equal64(window, '%');
    const std::uint64_t equals = bytes_equal64(window, '=');
    std::uint64_t spaces = 0;
    bool have_spaces = false;
    unsigned start = 0;
    // The bits below `start`: the pairs already taken and their '&'. The
    // '&' of those are cleared from `amps` as they are taken, so its
    // lowest bit is the end of the next pair; a pair without one goes on
    // past the window.
    std::uint64_t taken = 0;
    while (amps != 0) {
      const unsigned pair_end = lowest_bit64(amps);
      const std::uint64_t below_end = (amps & (~amps + 1)) - 1;
      const std::uint64_t inside = below_end & ~taken;
      amps &= amps - 1;
      taken = below_end << 1 | 1;
      if ((escapes & inside) != 0 || out > last) {
        pair = window + start;
        room.used = static_cast<std::size_t>(out - room.data);
        return pair;
      }
      const std::uint64_t eq = equals & inside;
      const unsigned name_end = eq == 0 ? pair_end : lowest_bit64(eq);
      const unsigned name =
          trimmed_length(window, spaces, have_spaces, start, name_end);
      copy_plus_as_space(window + start, name, out);
      out += name;
      *out++ = ':';
      *out++ = ' ';
      if (eq != 0 && name_end + 1 < pair_end) {
        const unsigned value =
            trimmed_length(window, spaces, have_spaces, name_end + 1, pair_end);
        copy_plus_as_space(window + name_end + 1, value, out);
        out += value;
      }
      *out++ = terminator_first;
      if (terminator_pair) *out++ = terminator[1];
      start = pair_end + 1;
    }
    pair = window + start;
  }
  room.used = static_cast<std::size_t>(out - room.data);
  return pair;
}
#endif

}  // namespace

void stream_default_layout(OutputStream& out, const DocumentStyle& style,
                           std::string_view data, const UrlDecoder& decoder) {
  write_header(out, style, "Form results");
  Room room{out};
  // Room for about the whole document of a small form: a plain row is at
  // most twice its pair.
  room.data = open_room(out, 2 * data.size() + 4096, room.size);
  std::string scratch;
  if (style.html) scratch.resize(room.size);
  const std::string_view row_start = style.html ? kRowStart : "";
  const std::string_view row_middle = style.html ? kRowMiddle : ": ";
  const std::string_view row_end = style.html ? kRowEnd : "";
  auto field = [&](const char* in, const char* end, bool nul_ends) {
    return style.html
               ? stream_html_field(room, scratch, in, end, decoder, nul_ends)
               : stream_plain_field(room, in, end, decoder, nul_ends);
  };

  const RowMarks marks{row_middle, style.line_terminator};

  const char* const end = data.data() + data.size();
  const char* pair = data.data();
  while (true) {
    // Where the pair just laid out ends (its '&' or `end`); null until one
    // of the ways has taken it.
    const char* next = nullptr;
    if (!style.html && style.line_terminator.size() <= 2) {
#ifdef MERVALE_BLOCKS16
      pair = stream_short_pairs(room, pair, end, style.line_terminator);
#endif
      // Then the decoder's own loop, which takes long values and the change
      // to the next pair without coming back here.
      const RowsDecode rows = decoder.decode_rows(
          pair, end, room.data + room.used, room.data + room.size, marks);
      if (rows.value) {
        room.used = static_cast<std::size_t>(rows.value - room.data);
        next =
            stream_plain_field(room, rows.stop, end, decoder, true,
                               static_cast<std::size_t>(rows.out - rows.value));
        put(room, style.line_terminator);
      } else {
        room.used = static_cast<std::size_t>(rows.out - room.data);
        if (rows.stop != pair) {
          pair = rows.stop;
          continue;
        }
        next =
            stream_short_pair(room, pair, end, decoder, style.line_terminator);
      }
    }
    if (!next) {
      const PairName name = scan_pair_name(pair, end);
      put(room, row_start);
      field(pair, name.name_end, false);
      put(room, row_middle);
      next = name.name_end;
      if (name.ends == PairName::Ends::kValue) {
        next = field(name.value, end, true);
      } else if (name.ends == PairName::Ends::kCut) {
        next = pair_end(name.name_end, end);
      }
      put(room, row_end);
      put(room, style.line_terminator);
    }
    if (next == end) break;
    pair = next + 1;
  }
  close_room(out, room.used);
  write_footer(out, style);
}
