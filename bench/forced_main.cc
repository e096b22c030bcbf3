// mervale with its decoder fixed at build time, for timing each decoder end
// to end (bench/compare --forced). Built only with the benchmarks, as
// mervale_scalar, mervale_ssse3 and mervale_avx2: the program proper always
// takes the fastest decoder the processor runs, and reads no setting that
// could choose another.
#include <string_view>
#include <vector>

#include "common/checked_alloc.h"
#include "formdata/url_decode.h"
#include "platform/platform.h"
#include "run/driver.h"

#ifndef MERVALE_FORCED_DECODER
#error "MERVALE_FORCED_DECODER names the decoder path, such as kAvx2"
#endif

int main(int argc, char** argv) {
  install_checked_allocation();
  platform::Platform& system = platform::system_platform();
  const UrlDecoder* decoder =
      url_decoder_for(DecoderPath::MERVALE_FORCED_DECODER);
  if (decoder == nullptr) {
    system.write_stderr("this processor can't run that decoder\n");
    return kExitFailure;
  }
  std::vector<std::string_view> words(argv, argv + argc);
  if (words.empty()) words.emplace_back("mervale");
  return run_mervale(words, system, *decoder);
}
