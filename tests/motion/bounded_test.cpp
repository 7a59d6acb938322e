// Frames, masks and maps whose headers claim rows of no bytes (width 0) or no
// rows at all: every motion and DIB operation answers at once with the empty
// picture's result. The work meter counts the rows a call commits to, so a
// loop over 2^31 - 1 rows of nothing shows as a count, not as a slow test.
#include <gtest/gtest.h>

#include <climits>

#include "bitmap/dib.h"
#include "dib_fixture.h"
#include "motion/motion.h"
#include "platform/seams.h"

using namespace mt;

namespace {
// A DIB header claiming w x h with the block holding only header and table
// (extra bytes for a table that biClrUsed 0 implies).
MemVar Claiming(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed, uint32_t extra = 0) {
  MemVar d = MakeDib(0, 0, bits, clrUsed, 0xEE, extra);
  uint8_t* p = zr::LockBlock(d);
  zr::Wr32(p + 4, uint32_t(w));
  zr::Wr32(p + 8, uint32_t(h));
  return d;
}

struct Empty {
  const char* what;
  int32_t w, h;
};
const Empty kEmpty[] = {
    {"no width, the most rows", 0, INT_MAX},
    {"no width, one row", 0, 1},
    {"no rows", 320, 0},
    {"nothing", 0, 0},
};

TEST(Bounded, MergeOfEmptyFramesCopiesTheMaskAndCountsNothing) {
  for (const Empty& c : kEmpty) {
    SCOPED_TRACE(c.what);
    Block a(Claiming(c.w, c.h, 24, 0)), b(Claiming(c.w, c.h, 24, 0)), mask(Claiming(c.w, c.h, 8, 256)), map;
    MD4Record r{};
    r.FrameA = a.h;
    r.FrameB = b.h;
    r.Mask = mask.h;
    r.CountAbove = r.CountBelow = r.CountWithin = 77;
    const uint64_t before = plat::seam::WorkCount();
    ASSERT_EQ(zr::MergeDibs(&r), 0);
    EXPECT_EQ(plat::seam::WorkCount() - before, 0u);
    map.h = r.ChangeMap;
    ASSERT_NE(map.h, 0u);
    EXPECT_EQ(map.bytes(), mask.bytes());
    EXPECT_EQ(r.CountAbove, 0u);
    EXPECT_EQ(r.CountBelow, 0u);
    EXPECT_EQ(r.CountWithin, 0u);
  }
}

TEST(Bounded, IndexOfAnEmptyMapIsZero) {
  for (const Empty& c : kEmpty) {
    SCOPED_TRACE(c.what);
    Block map(Claiming(c.w, c.h, 8, 256));
    MD4Record r{};
    r.ChangeMap = map.h;
    r.Index = 5;
    r.StopLimit = INT_MAX;
    for (int n = 0; n < 10; ++n) r.Weights[n] = 1;
    const uint64_t before = plat::seam::WorkCount();
    EXPECT_EQ(zr::MotionIndex(&r), 0);
    EXPECT_EQ(plat::seam::WorkCount() - before, 0u);
    EXPECT_EQ(r.Index, 0);
  }
}

TEST(Bounded, MaskOperationsOnEmptyMasks) {
  for (const Empty& c : kEmpty) {
    SCOPED_TRACE(c.what);
    // Made by the library itself: header and colour table, no pixel bytes.
    MemVar made = 0;
    ASSERT_EQ(zr::InitMask(c.w, c.h, 1, &made), 0);
    Block mask(made);
    ASSERT_NE(mask.h, 0u);
    EXPECT_EQ(mask.size(), 1064u);
    int32_t w = -1, h = -1;
    EXPECT_EQ(zr::MaskSize(mask.h, &w, &h), 0);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    const std::vector<uint8_t> was = mask.bytes();
    const uint64_t before = plat::seam::WorkCount();
    EXPECT_EQ(zr::ApplyFrame(mask.h, 2, 0, 10000, 0, 10000), 0);
    EXPECT_EQ(plat::seam::WorkCount() - before, 0u);
    EXPECT_EQ(mask.bytes(), was);
  }
}

// The rows a painted rectangle commits to are the rows it writes.
TEST(Bounded, ApplyFrameWalksOnlyThePaintedRows) {
  MemVar made = 0;
  ASSERT_EQ(zr::InitMask(320, 240, 0, &made), 0);
  Block mask(made);
  const uint64_t before = plat::seam::WorkCount();
  EXPECT_EQ(zr::ApplyFrame(mask.h, 1, 2500, 7500, 2500, 7500), 0);
  EXPECT_EQ(plat::seam::WorkCount() - before, 123u);  // picture rows 59 to 181
}

// The size rule of an empty DIB is its header and table; the duplicate is
// exactly those bytes.
TEST(Bounded, DibOperationsOnEmptyDibs) {
  struct Case {
    const char* what;
    int32_t w, h;
    uint16_t bits;
    int32_t size;
  } cases[] = {
      {"24-bit, no width, the most rows", 0, INT_MAX, 24, 40},
      {"8-bit, no rows", 640, 0, 8, 1064},
      {"1-bit, no width", 0, 100000, 1, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block dib(Claiming(c.w, c.h, c.bits, 0, uint32_t(c.size - 40)));
    EXPECT_EQ(zr::DibSize(dib.h), c.size);
    EXPECT_EQ(zr::Rd32(dib.p() + 20), 0u);  // biSizeImage
    Block dup(zr::MakeDuplicateDib(dib.h));
    ASSERT_NE(dup.h, 0u);
    EXPECT_EQ(dup.size(), uint32_t(c.size));
  }
}
}  // namespace
