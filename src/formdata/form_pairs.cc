#include "formdata/form_pairs.h"

#include <cstring>

#include "common/blocks16.h"
#include "formdata/url_decode.h"

const char* pair_end(const char* from, const char* end) {
  if (from == end) return end;
  const void* amp =
      std::memchr(from, '&', static_cast<std::size_t>(end - from));
  return amp == nullptr ? end : static_cast<const char*>(amp);
}

PairSpans classify_pair(const char* pair, const char* end) {
  const PairName name = classify_name(pair, end);
  if (name.value) {
    const char* const stop = pair_end(name.value, end);
    return {pair, name.name_end, name.value, stop, stop};
  }
  // Without a value the name ends at the pair's '&', or at its NUL.
  const char* const stop =
      name.cut ? pair_end(name.name_end, end) : name.name_end;
  return {pair, name.name_end, nullptr, nullptr, stop};
}

std::size_t field_length(const char* decoded, std::size_t length) {
  return field_piece(decoded, length).kept;
}
