// The fuzz targets' entry functions: each takes one input and returns nullptr
// when the property its file states holds, otherwise the property that broke.
// The library must be started (zr::LibraryStartup) before the first call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zrfuzz {
using Entry = const char* (*)(const uint8_t* data, size_t size);

const char* Image(const uint8_t* data, size_t size);       // image_fuzz.cpp
const char* SiloFile(const uint8_t* data, size_t size);    // silofile_fuzz.cpp
const char* Dib(const uint8_t* data, size_t size);         // dib_fuzz.cpp
const char* Motion(const uint8_t* data, size_t size);      // motion_fuzz.cpp
const char* ApplyFrame(const uint8_t* data, size_t size);  // applyframe_fuzz.cpp
const char* Edits(const uint8_t* data, size_t size);       // edits_fuzz.cpp

struct Target {
  const char* name;  // also the folder of its inputs under tests/regressions/
  Entry entry;
};
inline constexpr Target kTargets[] = {
    {"image", Image}, {"silofile", SiloFile}, {"dib", Dib}, {"motion", Motion}, {"applyframe", ApplyFrame}, {"edits", Edits},
};
}  // namespace zrfuzz

// Each target file ends with ZRFUZZ_TARGET(entry): in the libFuzzer build
// (ZRV2_LIBFUZZER) it becomes the fuzzer's entry points, elsewhere nothing.
#if defined(ZRV2_LIBFUZZER)
#include <cstdio>
#include <cstdlib>

#include "frame/lifecycle.h"
#include "platform/seams.h"
#define ZRFUZZ_TARGET(entry)                                                   \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                         \
    zr::LibraryStartup();                                                      \
    plat::seam::SetPlainFill(true);                                            \
    return 0;                                                                  \
  }                                                                            \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
    if (const char* broken = entry(data, size)) {                              \
      /* "ERROR:" lets fork mode, which keeps only such lines, show it */       \
      std::fprintf(stderr, "==ERROR: property broken: %s\n", broken);         \
      std::abort();                                                            \
    }                                                                          \
    return 0;                                                                  \
  }
#else
#define ZRFUZZ_TARGET(entry)
#endif
