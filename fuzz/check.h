// The fuzz targets' one way to fail: a property that does not hold stops
// the run, so that libFuzzer keeps the input that broke it.
#ifndef MERVALE_FUZZ_CHECK_H_
#define MERVALE_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

#endif  // MERVALE_FUZZ_CHECK_H_
