#include <gtest/gtest.h>

#include <climits>

#include "dib_fixture.h"
#include "motion/motion.h"
#include "platform/seams.h"
#include "support/merge_record.h"

using namespace mt;

namespace {
MemVar NewMask(int32_t w, int32_t h, int16_t fill) {
  MemVar m = 0;
  zr::InitMask(w, h, fill, &m);
  return m;
}

// Stale fields and Work must not matter.
MD4Record Record(MemVar a, MemVar b, MemVar mask, int32_t tolerance, int32_t statLimit) {
  return zrtest::MergeRecord(a, b, mask, tolerance, statLimit, 0x5A);
}

struct Px {
  int b, g, r;
};

// One pixel a = 100 + d against b = 100, under a one-pixel mask.
TEST(MotionMerge, OnePixelTable) {
  struct Case {
    const char* what;
    Px d;
    uint8_t mask;
    int32_t tolerance, statLimit;
    uint8_t map;
    uint32_t above, below, within;
  } cases[] = {
      {"11 > 10 changes", {8, 0, 11}, 1, 10, 5, 2, 2, 0, 1},
      {"equal to the tolerance is no change", {8, 0, 11}, 1, 11, 5, 1, 2, 0, 1},
      {"a darker channel changes too", {0, -11, 0}, 1, 10, 5, 2, 0, 1, 2},
      {"mask 0 is never written", {8, 0, 11}, 0, 10, 5, 0, 2, 0, 1},
      {"mask 5 is watched", {8, 0, 11}, 5, 10, 5, 2, 2, 0, 1},
      {"mask 5 unchanged keeps 5", {8, 0, 9}, 5, 10, 5, 5, 2, 0, 1},
      {"StatLimit 0", {0, 1, -1}, 1, 10, 0, 1, 1, 1, 1},
      {"negative StatLimit: nothing within", {0, 1, -1}, 1, 10, -1, 1, 2, 1, 0},
      {"negative Tolerance changes every watched pixel", {0, 0, 0}, 3, -1, 0, 2, 0, 0, 3},
      {"negative Tolerance, mask 0", {0, 0, 0}, 0, -1, 0, 0, 0, 0, 3},
      {"full range", {155, -100, 0}, 1, 154, 154, 2, 1, 0, 2},
      {"huge limits", {155, -100, 1}, 1, INT_MAX, INT_MAX, 1, 0, 0, 3},
      {"tiny limits", {0, 0, 0}, 1, INT_MIN, INT_MIN, 2, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture a = Blank(1, 1, 3), b = Blank(1, 1, 3);
    const int d[3] = {c.d.b, c.d.g, c.d.r};
    for (int k = 0; k < 3; ++k) {
      a.at(0, 0, k) = uint8_t(100 + d[k]);
      b.at(0, 0, k) = 100;
    }
    Block fa(ToDib(a)), fb(ToDib(b)), mask(NewMask(1, 1, c.mask)), map;
    MD4Record r = Record(fa.h, fb.h, mask.h, c.tolerance, c.statLimit);
    ASSERT_EQ(zr::MergeDibs(&r), 0);
    map.h = r.ChangeMap;
    ASSERT_NE(map.h, 0u);
    EXPECT_EQ(map.p()[1064], c.map);
    EXPECT_EQ(r.CountAbove, c.above);
    EXPECT_EQ(r.CountBelow, c.below);
    EXPECT_EQ(r.CountWithin, c.within);
  }
}

// Odd widths pad every row of the frames (noise in the padding) and of the
// mask; colour tables in the frames move their rows. The map must be the
// mask block byte for byte, with exactly the model's pixels set to 2.
TEST(MotionMerge, MatchesThePerPixelModel) {
  plat::seam::SetPlainFill(true);  // the map must not depend on fresh memory
  std::mt19937 rng(43);
  for (int32_t w : {1, 2, 3, 5, 7, 33})
    for (int32_t h : {1, 2, 5})
      for (uint32_t clrA : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " colours " << clrA);
        Picture a = Random(w, h, 3, rng), b = a;
        for (auto& v : b.px) v = uint8_t(std::clamp(int(v) + int(rng() % 41) - 20, 0, 255));
        Picture m = Random(w, h, 1, rng, {0, 1, 1, 2, 5});
        Block fa(ToDib(a, clrA)), fb(ToDib(b, 3 - clrA)), mask(NewMask(w, h, 7)), map;
        for (int32_t y = 0; y < h; ++y) std::memcpy(PixelRow(mask.h, y), &m.px[size_t(y) * w], size_t(w));
        const int32_t tolerance = int32_t(rng() % 25) - 2, statLimit = int32_t(rng() % 25) - 2;
        MD4Record r = Record(fa.h, fb.h, mask.h, tolerance, statLimit);
        ASSERT_EQ(zr::MergeDibs(&r), 0);
        map.h = r.ChangeMap;

        MergeResult want = ModelMerge(a, b, m, tolerance, statLimit);
        EXPECT_EQ(r.CountAbove, want.above);
        EXPECT_EQ(r.CountBelow, want.below);
        EXPECT_EQ(r.CountWithin, want.within);
        EXPECT_EQ(uint64_t(want.above) + want.below + want.within, 3ull * w * h);
        // Expected map: the mask block with the model's pixels written in.
        std::vector<uint8_t> expected = mask.bytes();
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(&expected[1064 + size_t(y) * RowLength(w, 8)], &want.map.px[size_t(y) * w], size_t(w));
        EXPECT_EQ(map.bytes(), expected);
      }
}

TEST(MotionMerge, IdenticalFramesChangeNothing) {
  std::mt19937 rng(7);
  Picture a = Random(33, 9, 3, rng);
  Block fa(ToDib(a)), fb(ToDib(a)), mask(NewMask(33, 9, 1)), map;
  MD4Record r = Record(fa.h, fa.h, mask.h, 0, 0);
  r.FrameB = fb.h;
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  map.h = r.ChangeMap;
  EXPECT_EQ(map.bytes(), mask.bytes());
  EXPECT_EQ(r.CountWithin, 3u * 33 * 9);
  EXPECT_EQ(r.CountAbove + r.CountBelow, 0u);
}

TEST(MotionMerge, EachMergeMakesANewMapTheHostFrees) {
  Block fa(MakeDib(4, 4, 24, 0, 1)), fb(MakeDib(4, 4, 24, 0, 9)), mask(NewMask(4, 4, 1));
  MD4Record r = Record(fa.h, fb.h, mask.h, 0, 0);
  const int64_t live = plat::seam::LiveBlocks();
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  Block first(r.ChangeMap);
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  Block second(r.ChangeMap);
  EXPECT_NE(first.h, second.h);
  EXPECT_EQ(plat::seam::LiveBlocks(), live + 2);
  EXPECT_EQ(first.bytes(), second.bytes());
}

// The host's road: each map freed before the next merge, whose map may then
// take the freed memory. Whatever that memory held, the new map is the same
// as one made in fresh memory.
TEST(MotionMerge, MapInFreedMemoryIsMadeWhole) {
  std::mt19937 rng(11);
  const int32_t w = 643, h = 480;  // a map large enough to be kept warm
  Picture pa = Random(w, h, 3, rng), pb = Random(w, h, 3, rng);
  Block fa(ToDib(pa)), fb(ToDib(pb)), mask(NewMask(w, h, 1));
  for (int32_t y = 0; y < h; y += 3) std::memset(PixelRow(mask.h, y), 0, size_t(w / 2));
  MD4Record r = Record(fa.h, fb.h, mask.h, 20, 8);
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  const MD4Record fresh = r;
  std::vector<uint8_t> want;
  {
    Block map(r.ChangeMap);
    want = map.bytes();
  }
  // Frames that agree leave a map unlike the first, in the memory it had.
  r.FrameB = fa.h;
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  {
    Block other(r.ChangeMap);
    EXPECT_NE(other.bytes(), want);
  }
  r.FrameB = fb.h;
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  Block map(r.ChangeMap);
  EXPECT_EQ(map.bytes(), want);
  EXPECT_EQ(r.CountAbove, fresh.CountAbove);
  EXPECT_EQ(r.CountBelow, fresh.CountBelow);
  EXPECT_EQ(r.CountWithin, fresh.CountWithin);
}

// Every refusal: result 1, ChangeMap 0, the counts as they were, no block.
TEST(MotionMerge, RefusesWhatItCannotReadSafely) {
  Block a(MakeDib(8, 4, 24, 0)), b(MakeDib(8, 4, 24, 0, 0)), mask(NewMask(8, 4, 1));
  Block shorter(MakeDib(8, 3, 24, 0)), narrower(MakeDib(7, 4, 24, 0)), eight(MakeDib(8, 4, 8, 0)),
      thirtyTwo(MakeDib(8, 4, 32, 0)), wideMask(NewMask(9, 4, 1)), tallMask(NewMask(8, 5, 1)),
      frameMask(MakeDib(8, 4, 24, 256)), top(MakeDib(8, -4, 24, 0, 0xEE, 8 * 4 * 3)),
      topB(MakeDib(8, -4, 24, 0, 0xEE, 8 * 4 * 3)), tiny, freed;
  zr::AllocZeroed(39, &tiny.h);
  freed.h = MakeDib(8, 4, 24, 0);
  const MemVar freedHandle = freed.h;
  zr::FreeBlock(&freed.h);
  Block big(NewMask(320, 240, 1)), big200(MakeDib(320, 200, 24, 0)), big240(MakeDib(320, 240, 24, 0));

  struct Case {
    const char* what;
    MemVar a, b, mask;
  } cases[] = {
      {"heights differ", big240.h, big200.h, big.h},
      {"heights differ, other way", shorter.h, a.h, mask.h},
      {"widths differ", a.h, narrower.h, mask.h},
      {"no first frame", 0, b.h, mask.h},
      {"no second frame", a.h, 0, mask.h},
      {"freed frame", a.h, freedHandle, mask.h},
      {"no mask", a.h, b.h, 0},
      {"frame too small for a header", tiny.h, tiny.h, mask.h},
      {"mask too small for a header", a.h, b.h, tiny.h},
      {"8-bit frames", eight.h, eight.h, mask.h},
      {"32-bit frames", thirtyTwo.h, thirtyTwo.h, mask.h},
      {"24-bit mask", a.h, b.h, frameMask.h},
      {"mask wider", a.h, b.h, wideMask.h},
      {"mask taller", a.h, b.h, tallMask.h},
      {"top-down frames", top.h, topB.h, mask.h},
  };
  auto refused = [](const char* what, MemVar fa, MemVar fb, MemVar m) {
    SCOPED_TRACE(what);
    const int64_t live = plat::seam::LiveBlocks();
    MD4Record r = Record(fa, fb, m, 0, 0);
    r.ChangeMap = 0x1234;
    EXPECT_EQ(zr::MergeDibs(&r), 1);
    EXPECT_EQ(r.ChangeMap, 0u);
    EXPECT_EQ(r.CountAbove, 0x5A5A5A5Au);
    EXPECT_EQ(r.CountBelow, 0x5A5A5A5Au);
    EXPECT_EQ(r.CountWithin, 0x5A5A5A5Au);
    EXPECT_EQ(plat::seam::LiveBlocks(), live);
  };
  for (const Case& c : cases) refused(c.what, c.a, c.b, c.mask);

  // Damaged headers, in either frame and in the mask. A frame's own damage
  // table differs in what is wrong, not in how it must be refused.
  for (const Damage& d : kDamage) {
    Block m(NewMask(8, 4, 1)), fa(MakeDib(8, 4, 24, 0)), fb(MakeDib(8, 4, 24, 0));
    Inflict(d, m.h);
    refused(d.what, fa.h, fb.h, m.h);
    if (d.offset == 4 || d.offset == 8) {
      // Both frames alike, so the size comparison does not catch it.
      Inflict(d, fa.h);
      Inflict(d, fb.h);
      refused(d.what, fa.h, fb.h, mask.h);
    } else if (d.offset == 32) {
      Inflict(d, fb.h);
      refused(d.what, fa.h, fb.h, mask.h);
    }
  }

  plat::seam::FailAllocation(1);
  refused("the map cannot be allocated", a.h, b.h, mask.h);
  EXPECT_EQ(zr::MergeDibs(nullptr), 1);
}
}  // namespace
