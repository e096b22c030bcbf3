#include "output/data_stream.h"

#include <algorithm>
#include <cstring>

#include "common/blocks16.h"
#include "common/encodings.h"
#include "formdata/form_pairs.h"
#include "output/csv_document.h"
#include "output/json_document.h"

namespace {

// One pair of the data, decoded and trimmed as parse_form_data gives it.
struct DecodedPair {
  std::string_view name;
  TextScan name_scan{};
  bool has_value = false;
  std::string_view value;
  TextScan value_scan{};
};

// Decodes the raw name or value [from, to) into `buffer`, which grows as
// needed, as names and values decode (form_pairs.h): up to a decoded NUL,
// trailing spaces trimmed.
std::string_view decode_field(const char* from, const char* to,
                              const UrlDecoder& decoder, std::string& buffer) {
  const std::size_t size = static_cast<std::size_t>(to - from);
  if (buffer.size() < size) buffer.resize(std::max(size, 2 * buffer.size()));
  const std::size_t decoded =
      size == 0 ? 0 : decoder.decode(from, size, &buffer[0]);
  return std::string_view(buffer.data(), field_length(buffer.data(), decoded));
}

// Walks the pairs of the data text in order, decoding each into buffers of
// its own that the next pair reuses.
class PairWalker {
 public:
  PairWalker(std::string_view data, const UrlDecoder& decoder)
      : at_(data.data()), end_(data.data() + data.size()), decoder_(decoder) {}

  // The next pair; its value is decoded only `with_value`. False after the
  // last pair (the data always has at least one).
  bool next(DecodedPair& pair, bool with_value) {
    if (done_) return false;
    const PairName name = classify_name(at_, end_);
    pair.name = decode(at_, name.name_end, name_, pair.name_scan);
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
  bool done_ = false;
  std::string name_;
  std::string value_;

  std::string_view decode(const char* from, const char* to, std::string& buffer,
                          TextScan& scan) {
    const std::string_view text = decode_field(from, to, decoder_, buffer);
    scan = scan_text(text);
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
    const std::size_t length =
        kinds & kMayHoldNul ? field_length(value_.data(), held)
                            : held - trailing_spaces(value_.data(), held);
    pair.value = std::string_view(value_.data(), length);
    pair.value_scan = kinds & kMayHoldHigh ? scan_text(pair.value)
                                           : TextScan{length, true, true};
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

 private:
  OutputStream& out_;
  char* room_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  void next_room() {
    room_ = pass_room(out_, used_, size_);
    used_ = 0;
  }
};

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

// One CSV record of the shown fields' names, or of their values; returns
// how many cells it has. A record of one empty cell is written as "", and
// one of no cells not at all.
std::size_t put_csv_record(Emitter& out, std::string_view data,
                           const UrlDecoder& decoder,
                           const TextDecoding& decoding,
                           const std::vector<std::string>& hidden, bool values,
                           std::string_view line_terminator) {
  PairWalker walker(data, decoder);
  DecodedPair pair;
  std::string converted;
  std::size_t cells = 0;
  bool last_empty = false;
  while (walker.next(pair, values)) {
    if (is_hidden(pair.name, hidden)) continue;
    if (cells++ > 0) out.put(',');
    const std::string_view text =
        values ? utf8_view(decoding, pair.value, pair.value_scan, converted)
               : utf8_view(decoding, pair.name, pair.name_scan, converted);
    put_csv_cell(out, text);
    last_empty = text.empty();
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
  PairWalker walker(data, decoder);
  DecodedPair pair;
  bool first = true;
  while (walker.next(pair, true)) {
    if (is_hidden(pair.name, hidden)) continue;
    if (!first) emit.put(',');
    first = false;
    emit.put(kJsonName);
    put_json_string(emit,
                    utf8_view(decoding, pair.name, pair.name_scan, converted));
    emit.put(kJsonValue);
    if (pair.has_value) {
      put_json_string(
          emit, utf8_view(decoding, pair.value, pair.value_scan, converted));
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
