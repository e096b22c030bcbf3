// The JSON style (-j): one line per submission (JSON Lines), ended by the
// run's line terminator:
//   {"form":"order","fields":[{"name":"qty","value":"2"}, ...]}
// "form" is the form's name, or null when it has none; a pair without '='
// has "value":null.
#ifndef MERVALE_OUTPUT_JSON_DOCUMENT_H_
#define MERVALE_OUTPUT_JSON_DOCUMENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/blocks16.h"
#include "output/output_stream.h"

// Appends `utf8` to `json` as a JSON string, quotes included. '"', '\' and
// the bytes below 0x20 are escaped (\n, \r, \t, else \u00XX), and so are
// U+2028 and U+2029, which end a line in JavaScript; every other byte is
// as given.
void append_json_string(std::string_view utf8, std::string& json);

// The length of the run at the start of `utf8` that a JSON string holds as
// it stands.
std::size_t json_plain_run(std::string_view utf8);

#ifdef MERVALE_BLOCKS16
// Bit i set where byte i of `block` is one that json_plain_run stops at:
// below 0x20, '"', '\\', or 0xE2 (the first byte of U+2028 and U+2029).
inline unsigned json_stops16(__m128i block) {
  return mask16(_mm_or_si128(
      _mm_or_si128(below_bytes16(block, 0x20), equal_bytes16(block, '"')),
      _mm_or_si128(equal_bytes16(block, '\\'), equal_bytes16(block, '\xE2'))));
}
#endif

// What stands in a JSON string for the start of `utf8`, where
// json_plain_run stopped: an escape, or (for a byte that only may start
// U+2028 or U+2029) the byte itself. Writes it to `escape` and its length
// to `escape_length`; returns how many bytes of `utf8` it stands for.
std::size_t json_escape(std::string_view utf8, char (&escape)[6],
                        std::size_t& escape_length);

// The fixed texts of the document, around the form's name and each field.
constexpr std::string_view kJsonStart = "{\"form\":";
constexpr std::string_view kJsonFields = ",\"fields\":[";
constexpr std::string_view kJsonName = "{\"name\":";
constexpr std::string_view kJsonValue = ",\"value\":";
constexpr std::string_view kJsonFieldEnd = "}";
constexpr std::string_view kJsonEnd = "]}";
constexpr std::string_view kJsonNull = "null";

// {"form":null,"fields":[],"error":"MESSAGE"}, then the line terminator.
void write_json_error_document(OutputStream& out, std::string_view message,
                               std::string_view line_terminator);

#endif  // MERVALE_OUTPUT_JSON_DOCUMENT_H_
