/*
 * Checks the 8-bit mask blocks of the motion code: how they are laid out, measured and painted. A
 * block is a 40-byte header, 256 colour entries of 4 bytes and then rows padded to 4 bytes, so
 * pixels start at 1064. NewMask makes the blocks that the other tests measure, paint or damage,
 * and Block gives access to their bytes. InitMask and ApplyFrame return 0 even when they refuse,
 * so the tests judge them by the handle or the bytes left behind.
 */
#include <gtest/gtest.h>

#include <climits>

#include "dib_fixture.h"
#include "motion/motion.h"
#include "platform/seams.h"

using namespace mt;

namespace {
MemVar NewMask(int32_t w, int32_t h, int16_t fill) {
  // The start value is neither 0 nor a handle from InitMask, so a call that leaves the output
  // alone does not pass for a refusal.
  MemVar m = 0xDEAD;
  EXPECT_EQ(zr::InitMask(w, h, fill, &m), 0);
  return m;
}

TEST(MotionMask, InitWritesHeaderColourTableAndFill) {
  struct Case {
    int32_t w, h;
    int16_t fill;
    uint8_t pixel;
    uint32_t row, size;
  } cases[] = {
      {320, 240, 1, 1, 320, 77864},
      {1, 1, 0x0107, 7, 4, 1068},  // only the low byte of the fill counts
      {3, 2, -1, 0xFF, 4, 1072},
      {5, 3, 0, 0, 8, 1088},
      {0, 0, 1, 1, 0, 1064},  // empty, still a valid DIB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    Block m(NewMask(c.w, c.h, c.fill));
    ASSERT_NE(m.h, 0u);
    ASSERT_EQ(m.size(), c.size);
    const uint8_t* p = m.p();
    uint8_t header[40] = {};
    zr::Wr32(header, 40);
    zr::Wr32(header + 4, uint32_t(c.w));
    zr::Wr32(header + 8, uint32_t(c.h));
    zr::Wr16(header + 12, 1);
    zr::Wr16(header + 14, 8);
    // The image size counts padded rows: 5 x 3 has rows of 8 bytes, so 24 here and 1064 + 24 =
    // 1088 for the block.
    zr::Wr32(header + 20, c.row * uint32_t(c.h));
    zr::Wr32(header + 32, 256);
    zr::Wr32(header + 36, 256);
    EXPECT_EQ(std::memcmp(p, header, 40), 0);
    uint8_t colours[1024] = {};
    // An entry is blue, green, red and a spare byte, so the green of entry n sits at 4n + 1. All
    // other entries stay black.
    colours[4 + 1] = 255;  // 1: bright green
    colours[8 + 1] = 128;  // 2: dark green
    EXPECT_EQ(std::memcmp(p + 40, colours, 1024), 0);
    // Every pixel byte, row padding included, holds the fill.
    for (uint32_t i = 1064; i < c.size; ++i) ASSERT_EQ(p[i], c.pixel) << "byte " << i;
  }
}

TEST(MotionMask, InitRefusesSizesWithoutABlock) {
  const int64_t live = plat::seam::LiveBlocks();
  struct Case {
    int32_t w, h;
  } cases[] = {
      {-1, 10}, {10, -1}, {INT_MIN, INT_MIN},
      {0x20000000, 4},  // a 32-bit row length wraps to 0 here: a 1064-byte block
      {INT_MAX, INT_MAX}, {INT_MAX, 1}, {1, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    MemVar m = 0xDEAD;
    EXPECT_EQ(zr::InitMask(c.w, c.h, 1, &m), 0);
    EXPECT_EQ(m, 0u);
  }
  // Without an output pointer the result is still 0, so a caller can tell success only from the
  // handle.
  EXPECT_EQ(zr::InitMask(4, 4, 1, nullptr), 0);
  // The next allocation fails, so a size that is otherwise acceptable must also end with a cleared
  // handle.
  plat::seam::FailAllocation(1);
  MemVar m = 0xDEAD;
  EXPECT_EQ(zr::InitMask(4, 4, 1, &m), 0);
  EXPECT_EQ(m, 0u);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}

TEST(MotionMask, SizeReadsTheHeaderOrReportsOne) {
  Block m(NewMask(320, 240, 0));
  int32_t w = -7, h = -7;
  EXPECT_EQ(zr::MaskSize(m.h, &w, &h), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);

  Block tiny;
  zr::AllocZeroed(39, &tiny.h);  // cannot hold a header
  for (MemVar bad : {MemVar(0), tiny.h}) {
    // Reset on each round, because a failed call must itself write the zeros.
    w = h = -7;
    EXPECT_EQ(zr::MaskSize(bad, &w, &h), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
  }
}

// The painted area of a 320 x 240 mask: columns c0..c1 of stored rows r0..r1,
// or nothing when c0 < 0.
struct Rect {
  int32_t top, bottom, left, right;
  int c0, c1, r0, r1;
};

TEST(MotionMask, ApplyFramePaintsTheWidenedClampedRectangle) {
  // Edges are ten-thousandths of the mask's size, cut towards zero. Columns start one left of the
  // left edge: 2500 and 7500 give 80 and 240, hence 79..240. Rows widen by one on both sides, so
  // 60 and 180 become picture rows 59..181. Stored rows run bottom-up, which turns these into 239
  // - 181 = 58 to 239 - 59 = 180.
  const Rect cases[] = {
      {0, 10000, 0, 10000, 0, 319, 0, 239},
      {2500, 7500, 2500, 7500, 79, 240, 58, 180},
      {5000, 5000, 5000, 5000, 159, 160, 118, 120},  // picture rows 119..121
      {0, 10000, 5000, 4969, 159, 159, 0, 239},      // q0 160, q1 159
      {0, 10000, 5000, 4900, -1, 0, 0, 0},           // q1 156 < 159
      {0, 10000, 0, -10000, -1, 0, 0, 0},            // negative right
      {0, 10000, 0, -1, 0, 0, 0, 239},               // q1 truncates to 0
      {7500, 2500, 0, 10000, -1, 0, 0, 0},           // inverted rows
      {0, 10000, 0, 20000, 0, 319, 0, 239},
      {0, 10000, 20000, 30000, -1, 0, 0, 0},
      {20000, 30000, 0, 10000, -1, 0, 0, 0},
      {-5000, -5000, 0, 10000, 0, 319, 239, 239},  // clamped to the top row
      // Extremes must not wrap around into the mask.
      {INT_MIN, INT_MAX, INT_MIN, INT_MAX, 0, 319, 0, 239},
      {0, 10000, INT_MAX, INT_MAX, -1, 0, 0, 0},
      {INT_MAX, INT_MAX, 0, 10000, -1, 0, 0, 0},
      {INT_MIN, INT_MIN, INT_MIN, INT_MIN, -1, 0, 0, 0},
  };
  for (const Rect& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " bottom " << c.bottom << " left " << c.left
                                    << " right " << c.right);
    Block m(NewMask(320, 240, 0));
    EXPECT_EQ(zr::ApplyFrame(m.h, 0x0109, c.top, c.bottom, c.left, c.right), 0);
    const uint8_t* px = m.p() + 1064;
    // Mismatches are counted, so a bad case reports one number and not thousands of failures.
    int wrong = 0;
    for (int r = 0; r < 240; ++r)
      for (int col = 0; col < 320; ++col) {
        bool in = c.c0 >= 0 && col >= c.c0 && col <= c.c1 && r >= c.r0 && r <= c.r1;
        if (px[r * 320 + col] != (in ? 9 : 0)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(MotionMask, ApplyFrameLeavesRowPaddingAlone) {
  Block m(NewMask(5, 3, 0));
  EXPECT_EQ(zr::ApplyFrame(m.h, 1, 0, 10000, 0, 10000), 0);
  const uint8_t row[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  for (int r = 0; r < 3; ++r) EXPECT_EQ(std::memcmp(m.p() + 1064 + 8 * r, row, 8), 0) << "row " << r;
}

TEST(MotionMask, ApplyFrameRefusesDamagedMasks) {
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    Block m(NewMask(8, 4, 0));  // 8 x 4: no padding, so one more column is past the block
    Inflict(d, m.h);
    // Taken after the damage, so any difference later comes from ApplyFrame.
    std::vector<uint8_t> before = m.bytes();
    EXPECT_EQ(zr::ApplyFrame(m.h, 1, INT_MIN, INT_MAX, INT_MIN, INT_MAX), 0);
    EXPECT_EQ(m.bytes(), before);
  }
  Block tiny;
  zr::AllocZeroed(39, &tiny.h);
  EXPECT_EQ(zr::ApplyFrame(tiny.h, 1, 0, 10000, 0, 10000), 0);
  EXPECT_EQ(zr::ApplyFrame(0, 1, 0, 10000, 0, 10000), 0);
}
}  // namespace
