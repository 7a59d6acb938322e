// The per-frame motion check as the host runs it through the library.
#include <gtest/gtest.h>

#include <cstring>

#include "support/frames.h"
#include "support/loader.h"

namespace {
using zrbb::GreyFrame;
uint8_t* Pixel(MemVar dib, int32_t x, int32_t y, int bytesPerPixel, int32_t row) {
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(dib));
  uint32_t colours;
  std::memcpy(&colours, p + 32, 4);
  return p + 40 + 4 * colours + size_t(y) * row + size_t(x) * bytesPerPixel;
}

TEST(BlackBoxMotion, MaskMergeAndIndex) {
  const int32_t w = 17, h = 9;  // odd: every row is padded
  MemVar mask = 0;
  ASSERT_EQ(ZR(zrv2_MD4InitMask)(w, h, 0, &mask), 0);
  ASSERT_NE(mask, 0u);
  EXPECT_EQ(ZR(tauMemVarSize)(mask), 40 + 1024 + 20 * h);
  int32_t mw = 0, mh = 0;
  EXPECT_EQ(ZR(zrv2_MD4MaskSize)(mask, &mw, &mh), 0);
  EXPECT_EQ(mw, w);
  EXPECT_EQ(mh, h);
  EXPECT_EQ(ZR(zrv2_MD4ApplyFrame)(mask, 1, 0, 10000, 0, 10000), 0);  // watch everything

  // An object of 2 x 2 pixels appears at columns 5, 6 of stored rows 3, 4.
  MemVar a = GreyFrame(w, h), b = GreyFrame(w, h);
  const int32_t row = (w * 24 + 31) / 32 * 4;
  for (int32_t y = 3; y <= 4; ++y)
    for (int32_t x = 5; x <= 6; ++x) Pixel(b, x, y, 3, row)[1] = 0xF0;  // green only

  MD4Record r = zrbb::MergeRecord(a, b, mask, 10, 5);
  ASSERT_EQ(ZR(zrv2_MD4MergeDibs)(&r), 0);
  ASSERT_NE(r.ChangeMap, 0u);
  EXPECT_EQ(r.CountBelow, 4u);  // A is darker in green at the four pixels
  EXPECT_EQ(r.CountAbove, 0u);
  EXPECT_EQ(r.CountWithin, 3u * w * h - 4);
  EXPECT_EQ(*Pixel(r.ChangeMap, 5, 3, 1, 20), 2);
  EXPECT_EQ(*Pixel(r.ChangeMap, 4, 3, 1, 20), 1);

  for (int n = 0; n < 10; ++n) r.Weights[n] = n;
  r.StopLimit = 1000000;
  ASSERT_EQ(ZR(zrv2_MD4MotionIndex)(&r), 0);
  // Four changed pixels see 4 each (halved: 2); the ring of 12 around them
  // sees 1 at its 4 corners and 2 on its 8 sides.
  EXPECT_EQ(r.Index, 4 * 2 + 4 * 1 + 8 * 2);

  ZR(tauFreeMemVar)(r.ChangeMap);
  ZR(tauFreeMemVar)(a);
  ZR(tauFreeMemVar)(b);
  ZR(tauFreeMemVar)(mask);
}

TEST(BlackBoxMotion, Refusals) {
  MemVar a = GreyFrame(320, 240), b = GreyFrame(320, 200), mask = 0;
  ZR(zrv2_MD4InitMask)(320, 240, 1, &mask);
  MD4Record r;
  std::memset(&r, 0, sizeof r);
  r.FrameA = a;
  r.FrameB = b;
  r.Mask = mask;
  r.ChangeMap = 0x1234;
  EXPECT_EQ(ZR(zrv2_MD4MergeDibs)(&r), 1);  // frames of different sizes
  EXPECT_EQ(r.ChangeMap, 0u);
  r.Index = 5;
  EXPECT_EQ(ZR(zrv2_MD4MotionIndex)(&r), 1);  // no change map
  EXPECT_EQ(r.Index, 0);

  int32_t w = 9, h = 9;
  EXPECT_EQ(ZR(zrv2_MD4MaskSize)(0, &w, &h), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  MemVar none = 0xDEAD;
  EXPECT_EQ(ZR(zrv2_MD4InitMask)(-1, 240, 1, &none), 0);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(ZR(zrv2_MD4CheckFlood)(12345), 0);

  ZR(tauFreeMemVar)(a);
  ZR(tauFreeMemVar)(b);
  ZR(tauFreeMemVar)(mask);
}
}  // namespace
