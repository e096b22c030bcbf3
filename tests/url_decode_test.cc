#include "formdata/url_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "decoder_paths.h"
#include "test_files.h"

namespace {

using namespace std::string_literals;

// url_decoder_for gives a null pointer for a path that isn't available. The scalar path is taken
// to be there on every processor, which BestIsTheFastestThisProcessorRuns asserts.
const UrlDecoder& scalar() {
  return *url_decoder_for(DecoderPath::kScalar);
}

// Bytes the decoders must leave alone after the room they were given.
constexpr std::size_t kGuard = 64;
constexpr char kGuardByte = '\x5a';

// An output buffer of `room` bytes followed by guard bytes.
struct Output {
  // The guard starts right after the room, so with a room of 0 it starts at the first byte and a
  // write there already shows.
  explicit Output(std::size_t room)
      : room(room), bytes(new char[room + kGuard]) {
    std::memset(bytes.get(), '\x33', room);
    std::memset(bytes.get() + room, kGuardByte, kGuard);
  }
  bool guard_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes[room + i] != kGuardByte) return false;
    }
    return true;
  }
  std::size_t room;
  std::unique_ptr<char[]> bytes;
};

// The input in a heap block of exactly its size, so that a sanitizer build
// catches any read past its end.
std::unique_ptr<char[]> exact_copy(std::string_view text) {
  // An empty text still gets a block of one byte; nothing is copied into it.
  std::unique_ptr<char[]> copy(new char[text.size() ? text.size() : 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

std::string decode(const UrlDecoder& decoder, std::string_view text) {
  const std::unique_ptr<char[]> in = exact_copy(text);
  // Decoding never lengthens a text, as three bytes such as %41 become one and other bytes stay
  // one each. The input's size is therefore room enough, and a decoder that writes beyond it hits
  // the guard.
  Output out(text.size());
  const std::size_t length =
      decoder.decode(in.get(), text.size(), out.bytes.get());
  EXPECT_LE(length, text.size());
  EXPECT_TRUE(out.guard_intact()) << "wrote past the output";
  return std::string(out.bytes.get(), length);
}

std::string decode_in_place(const UrlDecoder& decoder, std::string_view text) {
  const std::unique_ptr<char[]> in = exact_copy(text);
  // Input and output are the same block, so a decoder that writes ahead of what it has read would
  // destroy input it still needs.
  const std::size_t length = decoder.decode(in.get(), text.size(), in.get());
  return std::string(in.get(), length);
}

// Decodes every pair of `text` with decode_pair, in calls of at most
// `room` output bytes; gives the decoded pairs joined by '|'. Checks the
// stop rules on the way.
std::string decode_pairs(const UrlDecoder& decoder, std::string_view text,
                         std::size_t room) {
  const std::unique_ptr<char[]> in = exact_copy(text);
  const char* const end = in.get() + text.size();
  const char* pos = in.get();
  std::string decoded;
  // The bound turns a decoder that stands still into a failure instead of an endless loop. It is
  // ample for a working one, since each call followed by another has moved pos by at least one
  // byte. This needs a room of at least 1: with 0, a call could stop at once and still pass the
  // checks below.
  for (std::size_t calls = 0; calls <= 2 * text.size() + 2; ++calls) {
    Output out(room);
    const PairDecode result =
        decoder.decode_pair(pos, end, out.bytes.get(), room);
    EXPECT_TRUE(out.guard_intact()) << "wrote past the room";
    EXPECT_GE(result.stop, pos);
    EXPECT_LE(result.stop, end);
    EXPECT_LE(result.length, room);
    // A pair never decodes to more bytes than were consumed for it.
    EXPECT_LE(result.length, static_cast<std::size_t>(result.stop - pos));
    decoded.append(out.bytes.get(), result.length);
    pos = result.stop;
    if (pos == end) return decoded;
    // A raw '&' is left for the caller to step over, while one decoded from %26 is already in the
    // output: "%26&x" gives "&|x". After a '&' at the very end one more call runs on an empty
    // range and returns.
    if (*pos == '&') {
      decoded += '|';
      ++pos;
    } else if (result.length != room) {
      ADD_FAILURE() << "stopped with room left, before '&' or the end";
      return decoded;
    }
  }
  ADD_FAILURE() << "no progress";
  return decoded;
}

// For the pair tests, out holds the decoded pairs joined by '|'.
struct DecodeCase {
  std::string in;
  std::string out;
};

// Hexadecimal digits and the characters next to them in ASCII (/ : @ G `
// g), which a range check that is one off would take for digits.
const DecodeCase kCases[] = {
    {"", ""},
    {"abc", "abc"},
    {"a+b", "a b"},
    {"++", "  "},
    {"%41", "A"},
    {"%2B", "+"},
    {"%2b", "+"},
    {"%2541", "%41"},
    {"%%41", "%A"},
    {"%2%41", "%2A"},
    {"%e9%E9", "\xe9\xe9"},
    {"%fF%Ff", "\xff\xff"},
    {"%09%0a%0D", "\t\n\r"},
    {"%00", "\0"s},
    {"%", "%"},
    {"a%", "a%"},
    {"%4", "%4"},
    {"%4G", "%4G"},
    {"%G4", "%G4"},
    {"%zz", "%zz"},
    {"%+41", "% 41"},
    {"%4+", "%4 "},
    {"%/0%0/", "%/0%0/"},
    {"%:0%0:", "%:0%0:"},
    {"%@0%0@", "%@0%0@"},
    {"%`0%0`", "%`0%0`"},
    {"%g0%0g", "%g0%0g"},
    {"%G0%0G", "%G0%0G"},
    {"%\xc1"
     "0%\xe1"
     "0%\xb0"
     "0",
     "%\xc1"
     "0%\xe1"
     "0%\xb0"
     "0"},
    {"%30%39%61%66%41%46", "09afAF"},
    {"%26", "&"},
    {"a&b=c", "a&b=c"},
    {"%3D%25", "=%"},
    {"\xff%41\x80",
     "\xff"
     "A\x80"},
};

TEST(ScalarUrlDecode, DecodesEveryCase) {
  for (const DecodeCase& c : kCases) {
    EXPECT_EQ(visible(decode(scalar(), c.in)), visible(c.out))
        << "input " << visible(c.in);
    EXPECT_EQ(visible(decode_in_place(scalar(), c.in)), visible(c.out))
        << "in place, input " << visible(c.in);
  }
}

TEST(ScalarUrlDecode, SplitsPairsAtRawAmpersandsOnly) {
  // Pairs are split before escapes are read, so a '&' within a would-be escape ends the pair and
  // the '%' stays as it is: "%&41" gives "%|41".
  const DecodeCase cases[] = {
      {"", ""},         {"a=1&b=2", "a=1|b=2"}, {"&", "|"},
      {"&&x&", "||x|"}, {"%26&x", "&|x"},       {"a%&b", "a%|b"},
      {"%4&1", "%4|1"}, {"%&41", "%|41"},       {"a+b=%41+&c", "a b=A |c"},
  };
  for (const DecodeCase& c : cases) {
    // The small rooms make calls stop inside a pair; 1000 holds any of these pairs whole.
    for (std::size_t room : {1, 2, 3, 1000}) {
      EXPECT_EQ(visible(decode_pairs(scalar(), c.in, room)), visible(c.out))
          << "input " << visible(c.in) << ", room " << room;
    }
  }
}

TEST(ScalarUrlDecode, PairDecodingWithoutRoomDecodesNothing) {
  // The end passed below is text + 4, which leaves out the literal's closing NUL.
  const char text[] = "%41b";
  char out[1] = {'x'};
  const PairDecode result = scalar().decode_pair(text, text + 4, out, 0);
  EXPECT_EQ(result.stop, text);
  EXPECT_EQ(result.length, 0u);
  EXPECT_EQ(out[0], 'x');
}

TEST(UrlDecoderChoice, BestIsTheFastestThisProcessorRuns) {
  const UrlDecoder& best = best_url_decoder();
  EXPECT_EQ(url_decoder_for(best.path), &best);
  // kDecoderPaths lists them slowest first.
  for (auto path = std::rbegin(kDecoderPaths); *path != best.path; ++path) {
    EXPECT_EQ(url_decoder_for(*path), nullptr)
        << decoder_path_name(*path) << " is there but was not chosen";
  }
  ASSERT_NE(url_decoder_for(DecoderPath::kScalar), nullptr);
  EXPECT_EQ(url_decoder_for(DecoderPath::kScalar)->path, DecoderPath::kScalar);
}

// Each vector path, checked against the scalar one.
class VectorUrlDecode : public testing::TestWithParam<DecoderPath> {
 protected:
  // Skipping in SetUp keeps the test body from running, so the bodies can use decoder_ without
  // checking for null.
  void SetUp() override {
    decoder_ = url_decoder_for(GetParam());
    if (!decoder_) {
      GTEST_SKIP() << "this processor has no " << decoder_path_name(GetParam());
    }
  }

  // Every entry point on `text`, with the scalar decoder's result.
  void expect_as_scalar(const std::string& text) {
    // A failed ASSERT leaves only this function; the loop that called it goes on with its next
    // text.
    const std::string expected = decode(scalar(), text);
    ASSERT_EQ(visible(decode(*decoder_, text)), visible(expected))
        << "input " << visible(text);
    ASSERT_EQ(visible(decode_in_place(*decoder_, text)), visible(expected))
        << "in place, input " << visible(text);
    const std::string pairs = decode_pairs(scalar(), text, text.size() + 1);
    // Most of these rooms lie at or next to 16 and 32, the block sizes, where a block just fits
    // the room or just doesn't.
    for (std::size_t room : {1, 8, 15, 16, 17, 31, 32, 33, 64}) {
      ASSERT_EQ(visible(decode_pairs(*decoder_, text, room)),
                visible(decode_pairs(scalar(), text, room)))
          << "pairs, room " << room << ", input " << visible(text);
    }
    // One byte more than the text can decode to, so the room never fills up and each call ends at
    // a '&' or at the end of the text.
    ASSERT_EQ(visible(decode_pairs(*decoder_, text, text.size() + 1)),
              visible(pairs))
        << "pairs, input " << visible(text);
  }

  const UrlDecoder* decoder_ = nullptr;
};

// Plain letters, so that only the byte put in acts.
std::string filler(std::size_t size) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    // The letters run from 'h' to 'w', none of them a hexadecimal digit, so an escape cut short
    // before them stays undecoded. Neighbouring letters differ, so a byte that is moved or lost
    // shows.
    text[i] = static_cast<char>('h' + i % 16);
  }
  return text;
}

TEST_P(VectorUrlDecode, DecodesEveryCaseAtEveryOffset) {
  for (const DecodeCase& c : kCases) {
    // Up to 70 bytes in front moves each case across the first two block edges for both block
    // sizes. It runs once with text behind it and once at the very end of the input.
    for (std::size_t before = 0; before <= 70; ++before) {
      expect_as_scalar(filler(before) + c.in + filler(40));
      expect_as_scalar(filler(before) + c.in);
    }
  }
}

// Blocks are 16 or 32 bytes and the vector loop keeps two bytes after each
// block, so texts of these lengths put a token at each place of a block, on
// each block edge and at the very end.
TEST_P(VectorUrlDecode, AgreesWithScalarForATokenAtEachPosition) {
  const char* const tokens[] = {"%41", "%4g", "%",    "%4",    "+",
                                "&",   "%00", "%%41", "%2541", "%26",
                                "%:0", "%0/", "%+",   "&%41",  "%&41"};
  for (std::size_t length : {16, 17, 18, 19, 32, 33, 34, 35, 64, 66, 130}) {
    for (const char* token : tokens) {
      for (std::size_t pos = 0; pos < length; ++pos) {
        std::string text = filler(length);
        // Near the end the token makes the text longer, and the resize cuts it back. With length
        // 16 and pos 15, "%41" first gives 18 bytes, and then only its '%' is left as the last
        // byte.
        text.replace(pos, std::strlen(token), token);
        text.resize(length);
        expect_as_scalar(text);
      }
    }
  }
}

TEST_P(VectorUrlDecode, AgreesWithScalarOnDenseRandomTexts) {
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(18);
  // Four of the 14 characters are '%', which makes whole, broken and overlapping escapes frequent.
  // The s suffix keeps the NUL in the alphabet.
  const std::string alphabet = "%%%%+&=a1F9g:\0"s;
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 200, ' ');
    for (char& c : text)
      c = alphabet[random() % alphabet.size()];
    expect_as_scalar(text);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorUrlDecode,
                         testing::ValuesIn(std::begin(kDecoderPaths) + 1,
                                           std::end(kDecoderPaths)),
                         [](const testing::TestParamInfo<DecoderPath>& info) {
                           return std::string(decoder_path_name(info.param));
                         });

}  // namespace
