// DIBs, the clipboard and the capture window through the built library.
#include <gtest/gtest.h>

#include <cstring>

#include "support/bytes.h"
#include "support/loader.h"

namespace {
using zrtest::Get32;
using zrtest::Put32;

// A host block holding a 40-byte header for width x height at bits, with
// extra bytes beyond the DIB.
MemVar HostDib(int32_t width, int32_t height, uint16_t bits, uint32_t blockSize) {
  MemVar m = ZR(tauAllocMemVar)(int32_t(blockSize), 0);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(m));
  for (uint32_t i = 40; i < blockSize; ++i) p[i] = uint8_t(i);
  Put32(p, 40);
  Put32(p + 4, uint32_t(width));
  Put32(p + 8, uint32_t(height));
  p[12] = 1;
  p[14] = uint8_t(bits);
  return m;
}

TEST(BlackBoxDib, MeasureDuplicateAndCopy) {
  MemVar m = HostDib(320, 240, 24, 230440 + 60);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(m));
  EXPECT_EQ(ZR(zrv2_DibSize)(m), 230440);
  EXPECT_EQ(Get32(p + 20), 230400u);

  MemVar dup = ZR(zrv2_MakeDuplicateDib)(m);
  ASSERT_NE(dup, 0u);
  EXPECT_EQ(ZR(tauMemVarSize)(dup), 230440);
  EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(dup), p, 230440), 0);

  MemVar copy = ZR(zrv2_DibCopy)(m);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(ZR(tauMemVarSize)(copy), ZR(tauMemVarSize)(m));
  EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(copy), p, size_t(ZR(tauMemVarSize)(m))), 0);

  ZR(tauFreeMemVar)(copy);
  ZR(tauFreeMemVar)(dup);
  ZR(tauFreeMemVar)(m);
  EXPECT_EQ(ZR(zrv2_DibSize)(0), 0);
}

TEST(BlackBoxDib, BadHeadersReadNothingOutsideTheBlock) {
  // The header claims a 320x240 frame; the block holds 100 bytes.
  MemVar small = HostDib(320, 240, 24, 100);
  EXPECT_EQ(ZR(zrv2_DibSize)(small), 230440);
  EXPECT_EQ(ZR(zrv2_MakeDuplicateDib)(small), 0u);
  ZR(tauFreeMemVar)(small);
  // Row arithmetic beyond any block.
  MemVar huge = HostDib(0x40000000, 1, 32, 64);
  EXPECT_EQ(ZR(zrv2_DibSize)(huge), 0);
  EXPECT_EQ(ZR(zrv2_MakeDuplicateDib)(huge), 0u);
  ZR(tauFreeMemVar)(huge);
}
}  // namespace

#if defined(_WIN32)
// The clipboard and capture-window cases against the real clipboard and real
// windows, through the DLL. (Natively the loaded library's stand-ins are out
// of reach; the white-box suite runs these cases there.)
#define ZRT_CALL(name) ZR(name)
#include "bitmap/world_win32.h"
#include "bitmap/transfer_cases.h"
#include "support/bytes.h"
#endif
