#include "output/data_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/blocks16.h"
#include "common/encodings.h"
#include "formdata/form_pairs.h"
#include "output/csv_document.h"
#include "output/json_document.h"

// 32-byte blocks, compiled for AVX2 where the compiler can (the program
// itself stays a baseline build).
#if defined(MERVALE_BLOCKS16) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define MERVALE_WIDE_BLOCKS 1
#include <immintrin.h>
#define MERVALE_WIDE_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define MERVALE_WIDE_BEGIN                  \
  MERVALE_WIDE_PRAGMA(clang attribute push( \
      __attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function))
#define MERVALE_WIDE_END _Pragma("clang attribute pop")
#else
#define MERVALE_WIDE_BEGIN \
  _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,bmi,bmi2,popcnt\")")
#define MERVALE_WIDE_END _Pragma("GCC pop_options")
#endif
#endif

namespace {

// How many bytes behind a text the block writers below may read (see
// put_inside): every text they are given is followed by that many readable
// bytes, of its buffer or of the data text.
constexpr std::size_t kReadReach = 160;
// How many bytes behind the end of what they write they may store over.
constexpr std::size_t kStoreReach = 64;

// One pair of the data, decoded and trimmed as parse_form_data gives it,
// each text followed by kReadReach readable bytes (in a buffer that holds
// that many more, or in the data text). The scans are made only
// where the walker was asked for them; without, `value_may_be_high` still
// tells whether the value may hold a byte above ASCII (the name may).
struct DecodedPair {
  std::string_view name;
  TextScan name_scan{};
  bool has_value = false;
  std::string_view value;
  TextScan value_scan{};
  bool value_may_be_high = true;
};

// Decodes the raw name or value [from, to) into `buffer`, which grows as
// needed, as names and values decode (form_pairs.h): up to a decoded NUL,
// trailing spaces trimmed.
std::string_view decode_field(const char* from, const char* to,
                              const UrlDecoder& decoder, std::string& buffer) {
  const std::size_t size = static_cast<std::size_t>(to - from);
  if (buffer.size() < size + kReadReach) {
    buffer.resize(std::max(size + kReadReach, 2 * buffer.size()));
  }
  const std::size_t decoded =
      size == 0 ? 0 : decoder.decode(from, size, &buffer[0]);
  return std::string_view(buffer.data(), field_length(buffer.data(), decoded));
}

// Walks the pairs of the data text in order, decoding each into buffers of
// its own that the next pair reuses; `scans` (scan_text) are made of each
// name and value only where asked for.
class PairWalker {
 public:
  PairWalker(std::string_view data, const UrlDecoder& decoder, bool scans)
      : at_(data.data()),
        end_(data.data() + data.size()),
        decoder_(decoder),
        scans_(scans) {}

  // The next pair; its value is decoded only `with_value`. False after the
  // last pair (the data always has at least one).
  bool next(DecodedPair& pair, bool with_value) {
    if (done_) return false;
    const PairName name = classify_name(at_, end_);
    if (!name.escaped &&
        static_cast<std::size_t>(end_ - name.name_end) >= kReadReach &&
        !holds_plus(at_, static_cast<std::size_t>(name.name_end - at_))) {
      // The name is its raw bytes, which the data text goes on behind.
      const std::size_t length = static_cast<std::size_t>(name.name_end - at_);
      pair.name = std::string_view(at_, length - trailing_spaces(at_, length));
      if (scans_) pair.name_scan = scan_text(pair.name);
    } else {
      pair.name = decode(at_, name.name_end, name_, pair.name_scan);
    }
    pair.has_value = name.value != nullptr;
    pair.value = std::string_view();
    const char* stop = name.cut ? pair_end(name.name_end, end_) : name.name_end;
    if (pair.has_value) {
      stop = with_value ? decode_value(name.value, pair)
                        : pair_end(name.value, end_);
    }
    done_ = stop == end_;
    at_ = done_ ? end_ : stop + 1;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
  const UrlDecoder& decoder_;
  const bool scans_;
  bool done_ = false;
  std::string name_;
  std::string value_;

  std::string_view decode(const char* from, const char* to, std::string& buffer,
                          TextScan& scan) {
    const std::string_view text = decode_field(from, to, decoder_, buffer);
    if (scans_) scan = scan_text(text);
    return text;
  }

  // Decodes the value that starts at `from` up to the '&' that ends its
  // pair, which the decoder finds, and returns where it stopped. The
  // decoder tells which kinds of byte it may have written: a value without
  // a NUL needs no look for one, and one without bytes above ASCII no check
  // of its UTF-8.
  const char* decode_value(const char* from, DecodedPair& pair) {
    constexpr std::size_t kLeastRoom = 4096;
    std::size_t held = 0;
    unsigned kinds = 0;
    while (true) {
      if (value_.size() - held < kLeastRoom) {
        value_.resize(std::max(2 * value_.size(), held + kLeastRoom));
      }
      const PairDecode piece =
          decoder_.decode_pair(from, end_, &value_[held], value_.size() - held);
      held += piece.length;
      kinds |= piece.kinds;
      from = piece.stop;
      if (from == end_ || *from == '&') break;
    }
    if (value_.size() - held < kReadReach) value_.resize(held + kReadReach);
    const std::size_t length =
        kinds & kMayHoldNul ? field_length(value_.data(), held)
                            : held - trailing_spaces(value_.data(), held);
    pair.value = std::string_view(value_.data(), length);
    pair.value_may_be_high = kinds & kMayHoldHigh;
    if (scans_) {
      pair.value_scan = pair.value_may_be_high ? scan_text(pair.value)
                                               : TextScan{length, true, true};
    }
    return from;
  }
};

bool is_hidden(std::string_view name, const std::vector<std::string>& hidden) {
  return std::find(hidden.begin(), hidden.end(), name) != hidden.end();
}

// Writes into the output stream's buffer directly.
class Emitter {
 public:
  Emitter(OutputStream& out, std::size_t wanted) : out_(out) {
    room_ = open_room(out_, wanted, size_);
  }
  void put(std::string_view text) {
    // Most texts put are the documents' marks, a few bytes that fit.
    if (text.empty()) return;
    if (text.size() <= size_ - used_) {
      std::memcpy(room_ + used_, text.data(), text.size());
      used_ += text.size();
      return;
    }
    while (!text.empty()) {
      if (used_ == size_) next_room();
      const std::size_t n = std::min(text.size(), size_ - used_);
      std::memcpy(room_ + used_, text.data(), n);
      used_ += n;
      text.remove_prefix(n);
    }
  }
  void put(char c) {
    if (used_ == size_) next_room();
    room_[used_++] = c;
  }
  void finish() { close_room(out_, used_); }
  // Room for `n` bytes (at most 16) at the returned place; advance() then
  // takes as many of them as were used.
  char* reserve(std::size_t n) {
    if (size_ - used_ < n) next_room();
    return room_ + used_;
  }
  void advance(std::size_t n) { used_ += n; }
  // True when `n` bytes can be written at at(), in what is left of this
  // room or else in a fresh one; false when no room is that large. The
  // first room is as large as the writer expected the document to be, and
  // the rooms after it as large as they get.
  bool make_room(std::size_t n) {
    if (size_ - used_ >= n) return true;
    if (size_ < n && passed_) return false;
    next_room();
    return size_ - used_ >= n;
  }
  char* at() { return room_ + used_; }
  // Takes the bytes written from at() up to `end`.
  void advance_to(const char* end) {
    used_ = static_cast<std::size_t>(end - room_);
  }

 private:
  OutputStream& out_;
  char* room_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  bool passed_ = false;
  void next_room() {
    room_ = pass_room(out_, used_, size_);
    used_ = 0;
    passed_ = true;
  }
};

// What stands in a JSON string for each ASCII byte that json_plain_run
// stops at (json_escape's escapes), padded to 8 bytes, with its length.
struct JsonEscapes {
  char text[0x80][8];
  unsigned char length[0x80];
  constexpr JsonEscapes() : text(), length() {
    constexpr char kHex[] = "0123456789abcdef";
    for (int c = 0; c < 0x20; ++c) {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      for (int k = 0; k < 6; ++k)
        text[c][k] = escape[k];
      length[c] = 6;
    }
    const char named[][2] = {
        {'"', '"'}, {'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& pair : named) {
      const int c = pair[0];
      text[c][0] = '\\';
      text[c][1] = pair[1];
      length[c] = 2;
    }
  }
};
constexpr JsonEscapes kJsonEscapes;

// What the block writers below find in 64 bytes of a text, as bits (bit i
// for byte i). `stops`: the bytes they stop at, those that JSON escapes
// (below 0x20, '"', '\\') and, unchecked, those that may start U+2028 or
// U+2029 (0xE2); CSV's '"'. Where the text's UTF-8 is checked, `high`
// marks every byte above ASCII, `continuation` those of 0x80-0xBF and
// `lead2` those of 0xC2-0xDF, which begin a sequence of two; and `quoted`,
// where asked for, tells whether one of the 64 is a byte that has a CSV
// cell quoted ('"', ',', CR or LF).
struct Window {
  std::uint64_t stops = 0;
  std::uint64_t high = 0;
  std::uint64_t continuation = 0;
  std::uint64_t lead2 = 0;
  bool quoted = false;
};

enum class Style { kJson, kCsv };

// The index of the lowest set bit of `mask`, which is not zero.
inline std::size_t first_bit(std::uint64_t mask) {
#if defined(__GNUC__) || defined(__clang__)
  return static_cast<std::size_t>(__builtin_ctzll(mask));
#else
  std::size_t k = 0;
  while ((mask >> k & 1) == 0)
    ++k;
  return k;
#endif
}

// The bits of a 64-bit mask from `from` on.
inline std::uint64_t bits_from(std::size_t from) {
  return from >= 64 ? 0 : ~std::uint64_t{0} << from;
}

// The writers, of 16-byte blocks (SSE2) or bytes, which every processor
// runs ...
namespace narrow {

// The Window of the 64 bytes at `in`, after storing them at `out`: with
// SSE2, 16 bytes at a time, or byte by byte without.
template <Style kStyle, bool kCheck>
inline Window store_and_look64(const char* in, char* out, bool want_quoted) {
  Window w;
#ifdef MERVALE_BLOCKS16
  __m128i quoted = _mm_setzero_si128();
  for (int j = 0; j < 4; ++j) {
    const int shift = 16 * j;
    const __m128i block = load16(in + shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + shift), block);
    __m128i stop = equal_bytes16(block, '"');
    if (kStyle == Style::kJson) {
      stop = _mm_or_si128(stop, equal_bytes16(block, '\\'));
      // Compared as signed bytes, those from 0x80 on are below 0x20 too:
      // `high` takes them out again.
      stop =
          kCheck
              ? _mm_or_si128(stop, _mm_cmplt_epi8(block, _mm_set1_epi8(0x20)))
              : _mm_or_si128(stop, _mm_or_si128(below_bytes16(block, 0x20),
                                                equal_bytes16(block, '\xE2')));
    } else if (want_quoted) {
      quoted = _mm_or_si128(
          quoted, _mm_or_si128(_mm_or_si128(stop, equal_bytes16(block, ',')),
                               _mm_or_si128(equal_bytes16(block, '\r'),
                                            equal_bytes16(block, '\n'))));
    }
    w.stops |= std::uint64_t{mask16(stop)} << shift;
    if (kCheck) {
      // As signed bytes: 0x80-0xBF are -128 to -65, 0xC2-0xDF -62 to -33.
      w.high |= std::uint64_t{mask16(block)} << shift;
      w.continuation |=
          std::uint64_t{mask16(_mm_cmplt_epi8(block, _mm_set1_epi8(-64)))}
          << shift;
      w.lead2 |= std::uint64_t{mask16(
                     _mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(-63)),
                                   _mm_cmplt_epi8(block, _mm_set1_epi8(-32))))}
                 << shift;
    }
  }
  if (kCheck && kStyle == Style::kJson) w.stops &= ~w.high;
  w.quoted = mask16(quoted) != 0;
#else
  std::memcpy(out, in, 64);
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    bool stop = c == '"';
    if (kStyle == Style::kJson) {
      stop = stop || c < 0x20 || c == '\\' || (!kCheck && c == 0xE2);
    } else if (want_quoted) {
      w.quoted = w.quoted || c == '"' || c == ',' || c == '\r' || c == '\n';
    }
    if (stop) w.stops |= bit;
    if (kCheck && c >= 0x80) {
      w.high |= bit;
      if (c < 0xC0) w.continuation |= bit;
      if (c >= 0xC2 && c < 0xE0) w.lead2 |= bit;
    }
  }
#endif
  return w;
}

#include "output/data_stream_blocks.inc"

}  // namespace narrow

#ifdef MERVALE_WIDE_BLOCKS
// ... and of 32-byte blocks, for the processors that have AVX2: those that
// the AVX2 decoder is chosen for (url_decode.h), which have it.
MERVALE_WIDE_BEGIN
namespace wide {

// 0xFF in each byte of `block` that is `c`, 0 in the others.
inline __m256i equal(__m256i block, char c) {
  return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(c));
}

// Bit i set where byte i of `vector` has its high bit.
inline std::uint64_t bits(__m256i vector) {
  return std::uint64_t{
      static_cast<std::uint32_t>(_mm256_movemask_epi8(vector))};
}

// The Window of the 64 bytes at `in`, after storing them at `out`, 32
// bytes at a time; as the narrow one.
template <Style kStyle, bool kCheck>
inline Window store_and_look64(const char* in, char* out, bool want_quoted) {
  Window w;
  __m256i quoted = _mm256_setzero_si256();
  for (int j = 0; j < 2; ++j) {
    const int shift = 32 * j;
    const __m256i block =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + shift));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + shift), block);
    __m256i stop = equal(block, '"');
    if (kStyle == Style::kJson) {
      stop = _mm256_or_si256(stop, equal(block, '\\'));
      stop = kCheck
                 ? _mm256_or_si256(
                       stop, _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), block))
                 : _mm256_or_si256(
                       stop,
                       _mm256_or_si256(
                           _mm256_cmpeq_epi8(
                               _mm256_min_epu8(block, _mm256_set1_epi8(0x1F)),
                               block),
                           equal(block, '\xE2')));
    } else if (want_quoted) {
      quoted = _mm256_or_si256(
          quoted, _mm256_or_si256(
                      _mm256_or_si256(stop, equal(block, ',')),
                      _mm256_or_si256(equal(block, '\r'), equal(block, '\n'))));
    }
    w.stops |= bits(stop) << shift;
    if (kCheck) {
      w.high |= bits(block) << shift;
      w.continuation |= bits(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), block))
                        << shift;
      w.lead2 |= bits(_mm256_and_si256(
                     _mm256_cmpgt_epi8(block, _mm256_set1_epi8(-63)),
                     _mm256_cmpgt_epi8(_mm256_set1_epi8(-32), block)))
                 << shift;
    }
  }
  if (kCheck && kStyle == Style::kJson) w.stops &= ~w.high;
  w.quoted = !_mm256_testz_si256(quoted, quoted);
  return w;
}

#include "output/data_stream_blocks.inc"

}  // namespace wide
MERVALE_WIDE_END
#endif

// The writer for `wide` blocks where asked for and there are, else the
// narrow one.
template <Style kStyle, bool kCheck>
char* put_inside(bool wide, const char* in, std::size_t n, char* out,
                 bool& quoted) {
#ifdef MERVALE_WIDE_BLOCKS
  if (wide) return wide::put_inside<kStyle, kCheck>(in, n, out, quoted);
#else
  (void)wide;
#endif
  return narrow::put_inside<kStyle, kCheck>(in, n, out, quoted);
}

// How a text went to the document.
enum class Put {
  kDone,
  kNoRoom,   // nothing written: no room holds the most it can take
  kNotUtf8,  // nothing written: it was to be checked, and is not UTF-8
};

// Writes `text`, which is followed by kReadReach readable bytes, as a JSON
// string straight into the room; checked for UTF-8 where `check`, with the
// `wide` blocks where asked for.
Put put_json_directly(Emitter& out, std::string_view text, bool check,
                      bool wide) {
  if (!out.make_room(6 * text.size() + 2 + kStoreReach)) return Put::kNoRoom;
  char* const start = out.at();
  *start = '"';
#ifdef MERVALE_BLOCKS16
  // Most names are short: one block tells that nothing in them wants a
  // look, neither an escape nor a byte above ASCII.
  if (text.size() <= 16) {
    const __m128i block = load16(text.data());
    const unsigned stops = json_stops16(block) | bytes_high16(block);
    if ((stops & ((1u << text.size()) - 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(start + 1), block);
      start[1 + text.size()] = '"';
      out.advance_to(start + text.size() + 2);
      return Put::kDone;
    }
  }
#endif
  bool quoted = false;
  char* const end =
      check ? put_inside<Style::kJson, true>(wide, text.data(), text.size(),
                                             start + 1, quoted)
            : put_inside<Style::kJson, false>(wide, text.data(), text.size(),
                                              start + 1, quoted);
  if (end == nullptr) return Put::kNotUtf8;
  *end = '"';
  out.advance_to(end + 1);
  return Put::kDone;
}

#ifdef MERVALE_BLOCKS16
// Whether a cell that starts with `c` may be guarded (csv_formula_guarded
// tells).
bool may_start_formula(char c) {
  return c == '=' || c == '@' || c == '\t' || c == '\r' || c == '+' || c == '-';
}
#endif

// Writes `text`, which is followed by kReadReach readable bytes, as a CSV
// cell straight into the room (put_csv_cell), as put_json_directly. The
// cell is written as if quoted, and moved back a byte over its opening
// quote where it turns out not to be.
Put put_csv_directly(Emitter& out, std::string_view text, bool check,
                     bool wide) {
  if (!out.make_room(2 * text.size() + 3 + kStoreReach)) return Put::kNoRoom;
  char* const start = out.at();
#ifdef MERVALE_BLOCKS16
  // Most names and many values are short: one block tells that the cell
  // is the text as it stands, neither quoted nor guarded, and ASCII.
  if (!text.empty() && text.size() <= 16 && text.front() != ' ' &&
      text.back() != ' ' && !may_start_formula(text.front())) {
    const __m128i block = load16(text.data());
    const unsigned looks =
        mask16(_mm_or_si128(
            _mm_or_si128(equal_bytes16(block, '"'), equal_bytes16(block, ',')),
            _mm_or_si128(equal_bytes16(block, '\r'),
                         equal_bytes16(block, '\n')))) |
        bytes_high16(block);
    if ((looks & ((1u << text.size()) - 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(start), block);
      out.advance_to(start + text.size());
      return Put::kDone;
    }
  }
#endif
  const bool guarded = csv_formula_guarded(text);
  char* inside = start;
  *inside++ = '"';
  if (guarded) *inside++ = '\'';
  bool quoted = false;
  char* end = check ? put_inside<Style::kCsv, true>(wide, text.data(),
                                                    text.size(), inside, quoted)
                    : put_inside<Style::kCsv, false>(
                          wide, text.data(), text.size(), inside, quoted);
  if (end == nullptr) return Put::kNotUtf8;
  quoted = quoted || (!text.empty() && ((!guarded && text.front() == ' ') ||
                                        text.back() == ' '));
  if (quoted) {
    *end++ = '"';
  } else {
    // Without a quote, no '"' was doubled.
    std::memmove(start, start + 1, static_cast<std::size_t>(end - start - 1));
    --end;
  }
  out.advance_to(end);
  return Put::kDone;
}

void put_json_string(Emitter& out, std::string_view utf8) {
  out.put('"');
  while (!utf8.empty()) {
#ifdef MERVALE_BLOCKS16
    // Each block is stored whole, and as much of it taken as needs no
    // escape.
    bool stopped = false;
    while (utf8.size() >= 16) {
      const __m128i block = load16(utf8.data());
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out.reserve(16)), block);
      const unsigned stop = json_stops16(block);
      const std::size_t plain = stop == 0 ? 16 : lowest_bit(stop);
      out.advance(plain);
      utf8.remove_prefix(plain);
      if (stop != 0) {
        stopped = true;
        break;
      }
    }
    // Stopped by a block: the byte there wants a look, with no run before.
    if (!stopped)
#endif
    {
      const std::size_t run = json_plain_run(utf8);
      out.put(utf8.substr(0, run));
      utf8.remove_prefix(run);
      if (utf8.empty()) break;
    }
    char* const at = out.reserve(6);
    char escape[6] = {};
    std::size_t length = 0;
    utf8.remove_prefix(json_escape(utf8, escape, length));
    std::memcpy(at, escape, 6);
    out.advance(length);
  }
  out.put('"');
}

void put_csv_cell(Emitter& out, std::string_view utf8) {
  const bool guarded = csv_formula_guarded(utf8);
  const bool quoted = csv_quoted(utf8, guarded);
  if (quoted) out.put('"');
  if (guarded) out.put('\'');
  if (quoted) {
    // Each '"' doubled.
    while (true) {
      const std::size_t quote = utf8.find('"');
      if (quote == std::string_view::npos) break;
      out.put(utf8.substr(0, quote + 1));
      out.put('"');
      utf8.remove_prefix(quote + 1);
    }
  }
  out.put(utf8);
  if (quoted) out.put('"');
}

// How the names and values of a document are written: in which style,
// read as which encoding, and with which blocks; `converted` keeps the
// text that a conversion gave.
struct TextWriting {
  Emitter& out;
  Style style;
  const TextDecoding& decoding;
  bool wide;
  std::string converted;
};

// The wide blocks are for processors that the AVX2 decoder runs on.
bool wide_blocks_for(const UrlDecoder& decoder) {
  return decoder.path == DecoderPath::kAvx2;
}

// Writes a decoded name or value, `text`, in UTF-8 as the decoding reads
// it: as a JSON string or a CSV cell. `text` is the walker's, followed by
// kReadReach readable bytes; `scan` is its scan where the
// walker made one (a decoding that names an encoding), else
// `may_be_high` tells whether it may hold a byte above ASCII.
//
// Text that is valid UTF-8 stands as it is, and most is: it goes straight
// into the room, checked on the way, and only where it turns out not to be
// is it converted (utf8_view) and written again.
void put_text(TextWriting& writing, std::string_view text, const TextScan* scan,
              bool may_be_high) {
  Emitter& out = writing.out;
  const Style style = writing.style;
  const TextDecoding& decoding = writing.decoding;
  std::string& converted = writing.converted;
  const auto directly = [&](std::string_view utf8, bool check) {
    return style == Style::kJson
               ? put_json_directly(out, utf8, check, writing.wide)
               : put_csv_directly(out, utf8, check, writing.wide);
  };
  TextScan own_scan{};
  if (scan == nullptr) {
    const Put put = directly(text, may_be_high);
    if (put == Put::kDone) return;
    own_scan = put == Put::kNotUtf8 ? TextScan{text.size(), false, false}
               : !may_be_high       ? TextScan{text.size(), true, true}
                                    : scan_text(text);
    scan = &own_scan;
    if (scan->valid_utf8 && decoding.encoding.empty()) {
      // No room takes it whole.
      style == Style::kJson ? put_json_string(out, text)
                            : put_csv_cell(out, text);
      return;
    }
  }
  std::string_view utf8 = utf8_view(decoding, text, *scan, converted);
  if (utf8.data() == converted.data()) {
    converted.resize(utf8.size() + kReadReach);
    utf8 = std::string_view(converted.data(), utf8.size());
  }
  if (directly(utf8, false) == Put::kDone) return;
  style == Style::kJson ? put_json_string(out, utf8) : put_csv_cell(out, utf8);
}

// One CSV record of the shown fields' names, or of their values; returns
// how many cells it has. A record of one empty cell is written as "", and
// one of no cells not at all.
std::size_t put_csv_record(Emitter& out, std::string_view data,
                           const UrlDecoder& decoder,
                           const TextDecoding& decoding,
                           const std::vector<std::string>& hidden, bool values,
                           std::string_view line_terminator) {
  // Where the decoding names an encoding, every text wants a scan.
  const bool scans = !decoding.encoding.empty();
  PairWalker walker(data, decoder, scans);
  DecodedPair pair;
  TextWriting writing{out, Style::kCsv, decoding, wide_blocks_for(decoder),
                      std::string()};
  std::size_t cells = 0;
  bool last_empty = false;
  while (walker.next(pair, values)) {
    if (is_hidden(pair.name, hidden)) continue;
    if (cells++ > 0) out.put(',');
    if (values) {
      put_text(writing, pair.value, scans ? &pair.value_scan : nullptr,
               pair.value_may_be_high);
      last_empty = pair.value.empty();
    } else {
      put_text(writing, pair.name, scans ? &pair.name_scan : nullptr, true);
      last_empty = pair.name.empty();
    }
  }
  if (cells == 1 && last_empty) out.put("\"\"");
  if (cells > 0) out.put(line_terminator);
  return cells;
}

}  // namespace

void stream_json_document(OutputStream& out, std::string_view data,
                          const UrlDecoder& decoder,
                          const TextDecoding& decoding,
                          const std::optional<std::string>& form_name,
                          const std::vector<std::string>& hidden,
                          std::string_view line_terminator) {
  Emitter emit(out, data.size() + 64);
  std::string converted;
  emit.put(kJsonStart);
  if (form_name) {
    put_json_string(emit, utf8_view(decoding, *form_name, converted));
  } else {
    emit.put(kJsonNull);
  }
  emit.put(kJsonFields);
  const bool scans = !decoding.encoding.empty();
  PairWalker walker(data, decoder, scans);
  DecodedPair pair;
  TextWriting writing{emit, Style::kJson, decoding, wide_blocks_for(decoder),
                      std::string()};
  bool first = true;
  while (walker.next(pair, true)) {
    if (is_hidden(pair.name, hidden)) continue;
    if (!first) emit.put(',');
    first = false;
    emit.put(kJsonName);
    put_text(writing, pair.name, scans ? &pair.name_scan : nullptr, true);
    emit.put(kJsonValue);
    if (pair.has_value) {
      put_text(writing, pair.value, scans ? &pair.value_scan : nullptr,
               pair.value_may_be_high);
    } else {
      emit.put(kJsonNull);
    }
    emit.put(kJsonFieldEnd);
  }
  emit.put(kJsonEnd);
  emit.put(line_terminator);
  emit.finish();
}

void stream_csv_document(OutputStream& out, std::string_view data,
                         const UrlDecoder& decoder,
                         const TextDecoding& decoding,
                         const std::vector<std::string>& hidden,
                         std::string_view line_terminator) {
  Emitter emit(out, data.size() + 64);
  if (put_csv_record(emit, data, decoder, decoding, hidden, false,
                     line_terminator) > 0) {
    put_csv_record(emit, data, decoder, decoding, hidden, true,
                   line_terminator);
  }
  emit.finish();
}
