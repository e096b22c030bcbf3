// Pieces shared by the decoders of url_decode.h; not for other callers.
#ifndef MERVALE_FORMDATA_URL_DECODE_INTERNAL_H_
#define MERVALE_FORMDATA_URL_DECODE_INTERNAL_H_

#include <cstddef>

#include "formdata/url_decode.h"

// The scalar decoders, which also finish the tails of the vector ones.
std::size_t scalar_url_decode(const char* in, std::size_t size, char* out);
PairDecode scalar_url_decode_pair(const char* in, const char* end, char* out,
                                  std::size_t room);

#if defined(__x86_64__) || defined(__i386__)
#define MERVALE_X86_DECODERS 1
// The vector decoders; only to be called where the processor has the
// instructions they are named after.
extern const UrlDecoder kSsse3UrlDecoder;
extern const UrlDecoder kAvx2UrlDecoder;
#endif

#endif  // MERVALE_FORMDATA_URL_DECODE_INTERNAL_H_
