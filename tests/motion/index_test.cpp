/*
 * Checks zr::MotionIndex on small 8-bit maps in three ways: against indexes worked out by hand,
 * against the per-pixel ModelIndex, and for its result code on maps it must refuse. Each test
 * builds a Picture, copies it into a DIB owned by a Block, and passes that handle to the library
 * through an MD4Record. The record holds only the handle, so the Block has to outlive the call.
 * The model reads the unpadded Picture instead, so padding and colour table cannot affect the
 * expected value.
 */
#include <gtest/gtest.h>

#include <climits>

#include "dib_fixture.h"
#include "motion/motion.h"

using namespace mt;

namespace {
struct Spot {
  int x, y;
};

// A 10 x 10 map with the given pixels 2; the rest 0.
Picture Map10(std::initializer_list<Spot> twos) {
  Picture m = Blank(10, 10, 1);
  for (Spot s : twos) m.at(s.x, s.y) = 2;
  return m;
}
Picture Block3x3() {
  Picture m = Blank(10, 10, 1);
  for (int y = 4; y <= 6; ++y)
    for (int x = 4; x <= 6; ++x) m.at(x, y) = 2;
  return m;
}
Picture All2() {
  Picture m = Blank(10, 10, 1);
  std::fill(m.px.begin(), m.px.end(), 2);
  return m;
}

// Weights past the end of the list keep the 0x5A fill, so a test whose pixels can reach a higher n
// must set those itself.
MD4Record Record(MemVar map, std::initializer_list<int32_t> weights, int32_t stopLimit) {
  MD4Record r;
  std::memset(&r, 0x5A, sizeof r);  // the library must not rely on Work or stale fields
  r.ChangeMap = map;
  r.StopLimit = stopLimit;
  int n = 0;
  for (int32_t w : weights) r.Weights[n++] = w;
  return r;
}

// Each weight equals its n, so an unchanged pixel adds its count of 2s and a changed one adds half
// of that, rounded down.
const std::initializer_list<int32_t> kLinear = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MotionIndex, TenByTenTable) {
  // One pixel: its eight neighbours add 1 each and it adds 1 >> 1 = 0, giving 8. The 3x3 block: 32
  // from the pixels around it, then corners 4 * 2, edges 4 * 3 and centre 9 >> 1 = 4, giving 56.
  // With limit 0 the scan ends at (4,4), whose 1 is still added.
  struct Case {
    const char* what;
    Picture map;
    std::initializer_list<int32_t> weights;
    int32_t stopLimit, index;
  } cases[] = {
      {"no change", Map10({}), kLinear, 1000000, 0},
      {"one pixel", Map10({{5, 5}}), kLinear, 1000000, 8},
      {"corner", Map10({{0, 0}}), kLinear, 1000000, 3},
      {"far corner", Map10({{9, 9}}), kLinear, 1000000, 3},
      {"3x3 block", Block3x3(), kLinear, 1000000, 56},
      {"every pixel", All2(), kLinear, 1000000, 360},
      {"stops at (4,4)", Map10({{5, 5}}), kLinear, 0, 1},
      {"stops at the first pixel", Map10({{1, 1}}), kLinear, -1, 1},
      {"stops at the first pixel, 0", Map10({}), kLinear, -1, 0},
      {"only nine", Block3x3(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 7}, 1000000, 3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block map(ToDib(c.map, 256));
    std::vector<uint8_t> before = map.bytes();
    MD4Record r = Record(map.h, c.weights, c.stopLimit);
    EXPECT_EQ(zr::MotionIndex(&r), 0);
    EXPECT_EQ(r.Index, c.index);
    EXPECT_EQ(ModelIndex(c.map, r), c.index);  // the model agrees
    EXPECT_EQ(map.bytes(), before);
  }
}

// Weights are unsigned 32-bit and halved as such; the sum wraps; the stop test
// reads the contribution as signed.
TEST(MotionIndex, ThirtyTwoBitArithmetic) {
  // Three times 0x40000000 is 0xC0000000, negative as int32_t. -2 is 0xFFFFFFFE, which halves to
  // INT_MAX. INT_MIN twice sums to 0 modulo 2^32.
  struct Case {
    const char* what;
    int32_t w, h;
    uint8_t pixel;
    std::initializer_list<int32_t> weights;
    int32_t stopLimit, index;
  } cases[] = {
      {"sum wraps", 3, 1, 0, {0x40000000}, INT_MAX, int32_t(0xC0000000u)},
      {"halving is unsigned", 1, 1, 2, {0, -2}, INT_MAX, INT_MAX},
      {"negative contributions never stop", 2, 1, 0, {INT_MIN}, 0, 0},
      {"halved below the limit", 1, 2, 2, {0, 0, 9}, 4, 8},  // 9 >> 1 = 4 is not > 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Picture m = Blank(c.w, c.h, 1);
    std::fill(m.px.begin(), m.px.end(), c.pixel);
    Block map(ToDib(m, 256));
    MD4Record r = Record(map.h, {0}, c.stopLimit);
    for (int n = 0; n < 10; ++n) r.Weights[n] = 0;
    int n = 0;
    for (int32_t w : c.weights) r.Weights[n++] = w;
    EXPECT_EQ(zr::MotionIndex(&r), 0);
    EXPECT_EQ(r.Index, c.index);
    EXPECT_EQ(ModelIndex(m, r), c.index);
  }
}

// Odd widths put padding bytes between the rows; a padding byte of 2 is no
// neighbour. Colour tables of 0 and 3 entries move the rows.
TEST(MotionIndex, MatchesThePerPixelModel) {
  std::mt19937 rng(6);
  for (int32_t w : {1, 2, 3, 5, 7, 13})
    for (int32_t h : {1, 2, 3, 9})
      for (uint32_t clrUsed : {0u, 3u, 256u}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " colours " << clrUsed);
        Picture m = Random(w, h, 1, rng, {0, 1, 2, 2, 3});
        Block map(ToDib(m, clrUsed, 2));
        MD4Record r = Record(map.h, {}, 0);
        for (int n = 0; n < 10; ++n) r.Weights[n] = int32_t(rng() % 1000);
        // Weights stay below 1000, so the limit of 1000000 never stops the scan.
        r.StopLimit = rng() % 4 ? 1000000 : int32_t(rng() % 1000);  // sometimes stop early
        EXPECT_EQ(zr::MotionIndex(&r), 0);
        EXPECT_EQ(r.Index, ModelIndex(m, r));
      }
}

TEST(MotionIndex, MapsWithoutPixelsGiveZero) {
  for (int32_t wh : {0, -1, INT_MIN}) {
    Block a(MakeDib(wh, 4, 8, 256)), b(MakeDib(4, wh, 8, 256));
    for (MemVar m : {a.h, b.h}) {
      MD4Record r = Record(m, kLinear, 1000000);
      // A value other than 0 shows that the call writes Index even without pixels.
      r.Index = 77;
      EXPECT_EQ(zr::MotionIndex(&r), 0);
      EXPECT_EQ(r.Index, 0);
    }
  }
}

TEST(MotionIndex, RefusesMissingOrDamagedMaps) {
  Block tiny;
  // One byte short of the 40-byte header.
  zr::AllocZeroed(39, &tiny.h);
  for (MemVar m : {MemVar(0), tiny.h}) {
    MD4Record r = Record(m, kLinear, 1000000);
    EXPECT_EQ(zr::MotionIndex(&r), 1);
    EXPECT_EQ(r.Index, 0);
  }
  for (const Damage& d : kDamage) {
    // Matched by its text, so renaming that entry in kDamage would bring it back into this loop,
    // where result 1 is expected.
    if (std::strcmp(d.what, "negative width") == 0) continue;  // no pixels: index 0, result 0
    SCOPED_TRACE(d.what);
    Picture m = Blank(8, 4, 1);
    // All 2s, so adding up any pixels would leave a non-zero Index.
    std::fill(m.px.begin(), m.px.end(), 2);
    Block map(ToDib(m, 256));
    Inflict(d, map.h);
    MD4Record r = Record(map.h, kLinear, 1000000);
    EXPECT_EQ(zr::MotionIndex(&r), 1);
    EXPECT_EQ(r.Index, 0);
  }
  EXPECT_EQ(zr::MotionIndex(nullptr), 1);
}
}  // namespace
