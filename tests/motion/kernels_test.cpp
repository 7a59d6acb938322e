// The merge and the index on every instruction set this CPU has, against the
// per-pixel models of dib_fixture.h: random frames, masks and maps of many
// shapes, limits and weights at and beyond their extremes, sparse and dense
// changes, and stops at random places. Blocks are exactly their size, so the
// sanitizer builds also see any read past a row's block.
#include <gtest/gtest.h>

#include <climits>

#include "dib_fixture.h"
#include "motion/isa.h"
#include "motion/motion.h"
#include "support/merge_record.h"

using namespace mt;

namespace zr {
void PrintTo(Isa isa, std::ostream* os) { *os << IsaName(isa); }
}  // namespace zr

namespace {
class Kernels : public testing::TestWithParam<zr::Isa> {
 protected:
  void SetUp() override {
    if (int(GetParam()) > int(zr::CpuIsa())) GTEST_SKIP() << "this CPU has no " << zr::IsaName(GetParam());
    ASSERT_EQ(zr::UseIsaForTests(GetParam()), GetParam());
  }
  void TearDown() override { zr::UseIsaForTests(zr::CpuIsa()); }
};

std::string IsaTestName(const testing::TestParamInfo<zr::Isa>& info) {
  switch (info.param) {
    case zr::Isa::kScalar: return "Scalar";
    case zr::Isa::kSse2: return "Sse2";
    case zr::Isa::kSse41: return "Sse41";
    case zr::Isa::kAvx2: return "Avx2";
    case zr::Isa::kAvx512: return "Avx512";
  }
  return "Unknown";
}
INSTANTIATE_TEST_SUITE_P(, Kernels, testing::Values(zr::Isa::kScalar, zr::Isa::kSse2, zr::Isa::kSse41, zr::Isa::kAvx2,
                                                    zr::Isa::kAvx512),
                         IsaTestName);

template <class T, size_t N>
T Pick(std::mt19937& rng, const T (&values)[N]) {
  return values[rng() % N];
}

// Widths around the vector steps (16 and 32 pixels) and their 3-byte
// channel groups, then anything up to 400; heights of one to a few dozen
// rows, and now and then a one-pixel-wide column or a single long row.
struct Shape {
  int32_t w, h;
};
Shape RandomShape(std::mt19937& rng) {
  static const int32_t widths[] = {1,  2,  3,  4,  5,  7,  8,  15, 16, 17,  31,  32, 33,
                                   47, 48, 49, 63, 64, 65, 95, 96, 97, 127, 128, 129};
  switch (rng() % 8) {
    case 0: return {1, int32_t(1 + rng() % 200)};
    case 1: return {int32_t(1 + rng() % 3000), 1};
    case 2:
    case 3: return {int32_t(1 + rng() % 400), int32_t(1 + rng() % 24)};
    default: return {Pick(rng, widths), int32_t(1 + rng() % 6)};
  }
}

// Limits (Tolerance, StatLimit, StopLimit) mostly where byte differences
// meet them, sometimes at or past the ends of every range.
int32_t RandomLimit(std::mt19937& rng) {
  static const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -256, -255, -2,  -1,  0,    1,           2,      127,
                                     128,     253,         254,  255,  256, 257, 1000, INT_MAX - 1, INT_MAX};
  switch (rng() % 3) {
    case 0: return Pick(rng, extremes);
    case 1: return int32_t(rng() % 300) - 20;
    default: return int32_t(rng() % 40) - 4;
  }
}

uint8_t Clamp(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// A pair of frames: close (noise of a random amplitude), unrelated, equal,
// made of the extremes 0 and 255 only, or as far apart as bytes go.
void RandomFrames(std::mt19937& rng, Shape s, Picture* a, Picture* b) {
  *a = Random(s.w, s.h, 3, rng);
  *b = *a;
  switch (rng() % 6) {
    case 0:
    case 1: {
      const int amplitude = int(rng() % 64);
      for (auto& v : b->px) v = Clamp(int(v) + int(rng() % (2 * amplitude + 1)) - amplitude);
      break;
    }
    case 2: *b = Random(s.w, s.h, 3, rng); break;
    case 3: break;
    case 4:
      *a = Random(s.w, s.h, 3, rng, {0, 255});
      *b = Random(s.w, s.h, 3, rng, {0, 255});
      break;
    default:
      std::fill(a->px.begin(), a->px.end(), rng() % 2 ? 255 : 0);
      std::fill(b->px.begin(), b->px.end(), a->px[0] ^ 255);
      break;
  }
}

// A mask: all unwatched, all watched, or a mix of values with every
// non-zero value meaning watched.
Picture RandomMask(std::mt19937& rng, Shape s) {
  switch (rng() % 4) {
    case 0: return Random(s.w, s.h, 1, rng, {0});
    case 1: return Random(s.w, s.h, 1, rng, {1});
    case 2: return Random(s.w, s.h, 1, rng, {0, 0, 0, 0, 0, 0, 0, 1});
    default: return Random(s.w, s.h, 1, rng, {0, 1, 1, 2, 5, 255});
  }
}

MD4Record MergeRecord(MemVar a, MemVar b, MemVar mask, int32_t tolerance, int32_t statLimit) {
  return zrtest::MergeRecord(a, b, mask, tolerance, statLimit, 0x5A);
}

// Runs the merge on the pictures in DIBs of the given colour tables and
// padding, and checks the whole map block and the counts against the model.
void CheckMerge(const Picture& a, const Picture& b, const Picture& m, int32_t tolerance, int32_t statLimit,
                uint32_t clrA, uint32_t clrB, uint32_t clrMask, uint8_t pad, uint32_t extra) {
  SCOPED_TRACE(testing::Message() << a.w << "x" << a.h << " colours " << clrA << "/" << clrB << "/" << clrMask
                                  << " Tolerance " << tolerance << " StatLimit " << statLimit << " extra " << extra);
  Block fa(ToDib(a, clrA, pad)), fb(ToDib(b, clrB, uint8_t(pad ^ 0x5C)));
  Block mask(MakeDib(m.w, m.h, 8, clrMask, uint8_t(pad + 1), extra));
  for (int32_t y = 0; y < m.h; ++y) std::memcpy(PixelRow(mask.h, y), &m.px[size_t(y) * m.w], size_t(m.w));
  MD4Record r = MergeRecord(fa.h, fb.h, mask.h, tolerance, statLimit);
  ASSERT_EQ(zr::MergeDibs(&r), 0);
  Block map(r.ChangeMap);

  const MergeResult want = ModelMerge(a, b, m, tolerance, statLimit);
  EXPECT_EQ(r.CountAbove, want.above);
  EXPECT_EQ(r.CountBelow, want.below);
  EXPECT_EQ(r.CountWithin, want.within);
  std::vector<uint8_t> expected = mask.bytes();
  const size_t pixels = 40 + 4 * size_t(clrMask), stride = size_t(RowLength(m.w, 8));
  for (int32_t y = 0; y < m.h; ++y)
    std::memcpy(&expected[pixels + size_t(y) * stride], &want.map.px[size_t(y) * m.w], size_t(m.w));
  const std::vector<uint8_t> got = map.bytes();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != expected[i]) {
      ADD_FAILURE() << "map byte " << i << " is " << int(got[i]) << ", not " << int(expected[i]);
      break;
    }
}

TEST_P(Kernels, MergeMatchesTheModel) {
  std::mt19937 rng(1000 + int(GetParam()));
  for (int round = 0; round < 400; ++round) {
    const Shape s = RandomShape(rng);
    Picture a, b;
    RandomFrames(rng, s, &a, &b);
    static const uint32_t colours[] = {0, 3, 256};
    CheckMerge(a, b, RandomMask(rng, s), RandomLimit(rng), RandomLimit(rng), Pick(rng, colours), Pick(rng, colours),
               Pick(rng, colours), uint8_t(rng()), rng() % 4 ? 0 : 1 + rng() % 7);
    if (HasFailure()) return;
  }
}

// Long rows and many rows, so the vector counters fill up many times over,
// with every channel counted on one side (the worst case for byte counters).
TEST_P(Kernels, MergeCountsOverLongRuns) {
  std::mt19937 rng(77);
  const Shape shapes[] = {{4000, 2}, {640, 48}, {1920, 3}, {33, 300}};
  for (Shape s : shapes)
    for (int mode = 0; mode < 3; ++mode) {
      Picture a = Random(s.w, s.h, 3, rng), b = a;
      if (mode == 0) std::fill(a.px.begin(), a.px.end(), 255), std::fill(b.px.begin(), b.px.end(), 0);
      if (mode == 1) std::fill(a.px.begin(), a.px.end(), 0), std::fill(b.px.begin(), b.px.end(), 255);
      if (mode == 2) b = Random(s.w, s.h, 3, rng);
      for (int32_t limit : {-1, 0, 100})
        CheckMerge(a, b, Random(s.w, s.h, 1, rng, {0, 1}), limit, limit, 0, 0, 256, 0xEE, 0);
    }
}

// One channel past the tolerance, or just at it, anywhere in rows of quiet
// noise whose differences reach the tolerance but never pass it: whichever
// of a block's 96 bytes it is, only its pixel may change, and the rest of
// the row must come out as the mask. 83 pixels: two blocks of 32, a step of
// 16 and a scalar tail.
TEST_P(Kernels, MergeFindsALoneChangeAtEveryByte) {
  std::mt19937 rng(31);
  const int32_t w = 83, h = 2;
  const Picture a = Random(w, h, 3, rng), mask = Random(w, h, 1, rng, {0, 1, 1, 5});
  Picture b = a;
  for (auto& v : b.px) v = Clamp(int(v) + int(rng() % 7) - 3);
  for (int32_t tolerance : {3, 40})
    for (int past : {0, 1})
      for (int32_t x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) {
          Picture c = b;
          const uint8_t v = a.at(x, 1, k);
          c.at(x, 1, k) = uint8_t(v >= 128 ? v - tolerance - past : v + tolerance + past);
          CheckMerge(a, c, mask, tolerance, 2, 0, 0, 256, 0, 0);
          if (HasFailure()) return;
        }
}

// ---- index ------------------------------------------------------------------

// A change map: a base of unchanged values (including ones that are 2 in a
// single bit only), with 2s scattered at a random density or in boxes.
Picture RandomMap(std::mt19937& rng, Shape s) {
  static const double densities[] = {0, 0.0005, 0.003, 0.01, 0.05, 0.3, 0.7, 1};
  Picture m = rng() % 2 ? Random(s.w, s.h, 1, rng, {0, 1}) : Random(s.w, s.h, 1, rng, {0, 1, 3, 0x82, 0x12, 0xFE});
  if (rng() % 4 == 0) {
    for (int boxes = int(rng() % 4); boxes > 0; --boxes) {
      const int32_t x0 = int32_t(rng() % s.w), y0 = int32_t(rng() % s.h);
      const int32_t x1 = std::min(s.w, x0 + 1 + int32_t(rng() % 40)), y1 = std::min(s.h, y0 + 1 + int32_t(rng() % 8));
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) m.at(x, y) = 2;
    }
  } else {
    const double density = Pick(rng, densities);
    for (auto& v : m.px)
      if (std::uniform_real_distribution<double>(0, 1)(rng) < density) v = 2;
  }
  return m;
}

// Weights of one byte, two bytes, small negative ones (their upper bytes
// all 0xFF, halved or not), or anything including the extremes.
void RandomWeights(std::mt19937& rng, MD4Record* r) {
  static const int32_t extremes[] = {0, 1, 2, 3, -1, -2, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 0x40000000};
  const unsigned kind = rng() % 5;
  for (int n = 0; n < 10; ++n) {
    const uint32_t v = rng();
    r->Weights[n] = kind == 0   ? int32_t(v % 20)
                    : kind == 1 ? int32_t(v % 65536)
                    : kind == 2 ? -1 - int32_t(v % 200)
                    : v % 3     ? int32_t(rng())
                                : Pick(rng, extremes);
  }
}

// The contribution of one pixel, as the model weighs it.
uint32_t Contribution(const Picture& m, const MD4Record& r, int32_t x, int32_t y) {
  int n = 0;
  for (int32_t yy = std::max(0, y - 1); yy <= std::min(m.h - 1, y + 1); ++yy)
    for (int32_t xx = std::max(0, x - 1); xx <= std::min(m.w - 1, x + 1); ++xx) n += m.at(xx, yy) == 2;
  const uint32_t w = uint32_t(r.Weights[n]);
  return m.at(x, y) == 2 ? w >> 1 : w;
}

void CheckIndex(const Picture& m, MD4Record r, uint32_t clrUsed, uint8_t pad, uint32_t extra) {
  SCOPED_TRACE(testing::Message() << m.w << "x" << m.h << " colours " << clrUsed << " pad " << int(pad) << " StopLimit "
                                  << r.StopLimit);
  Block map(MakeDib(m.w, m.h, 8, clrUsed, pad, extra));
  for (int32_t y = 0; y < m.h; ++y) std::memcpy(PixelRow(map.h, y), &m.px[size_t(y) * m.w], size_t(m.w));
  const std::vector<uint8_t> before = map.bytes();
  r.ChangeMap = map.h;
  r.Index = 0x5A5A5A5A;
  ASSERT_EQ(zr::MotionIndex(&r), 0);
  EXPECT_EQ(r.Index, ModelIndex(m, r)) << "weights " << r.Weights[0] << " " << r.Weights[1] << " " << r.Weights[2]
                                       << " " << r.Weights[3] << " " << r.Weights[9];
  EXPECT_EQ(map.bytes(), before);
}

TEST_P(Kernels, IndexMatchesTheModel) {
  std::mt19937 rng(2000 + int(GetParam()));
  for (int round = 0; round < 800; ++round) {
    const Shape s = RandomShape(rng);
    const Picture m = RandomMap(rng, s);
    MD4Record r;
    std::memset(&r, 0x5A, sizeof r);
    RandomWeights(rng, &r);
    switch (rng() % 4) {
      case 0: r.StopLimit = INT_MAX; break;  // never stops
      case 1: r.StopLimit = RandomLimit(rng); break;
      default: {
        // Stops at a random pixel, or at an earlier one that weighs as much.
        const uint32_t c = Contribution(m, r, int32_t(rng() % s.w), int32_t(rng() % s.h));
        r.StopLimit = int32_t(c) == INT_MIN ? INT_MIN : int32_t(c) - 1;
      }
    }
    static const uint32_t colours[] = {0, 3, 256};
    // Padding of 2s must not count as neighbours.
    CheckIndex(m, r, Pick(rng, colours), rng() % 2 ? 2 : uint8_t(rng()), rng() % 4 ? 0 : 1 + rng() % 7);
    if (HasFailure()) return;
  }
}

// A single change (with a second one two columns on, so n reaches 2) at
// every position of maps around the vector widths, weighed so that only one
// kind of pixel stops the scan. A changed pixel with n = 1 weighs 1000, just
// not above the limit.
TEST_P(Kernels, IndexStopsExactlyAroundEveryChange) {
  struct Weighing {
    const char* what;
    int n;
    int32_t weight;
  } weighings[] = {
      {"the first pixel with n = 0 stops", 0, 2000},  {"the first unchanged pixel with n = 1 stops", 1, 2000},
      {"odd weight, halved to the limit", 1, 2001},   {"only a pixel between the two changes stops", 2, 3000},
      {"no stop, negative n = 0 weight", 0, INT_MIN},
  };
  for (const Weighing& weighing : weighings)
    for (int32_t w : {15, 16, 17, 31, 32, 33, 48, 65})
      for (int32_t h : {1, 2, 4})
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            SCOPED_TRACE(testing::Message() << weighing.what << ", change at " << x << "," << y);
            Picture m = Blank(w, h, 1);
            m.at(x, y) = 2;
            if (x + 2 < w) m.at(x + 2, y) = 2;
            MD4Record r;
            std::memset(&r, 0, sizeof r);
            for (int n = 0; n < 10; ++n) r.Weights[n] = 100 + n;
            r.Weights[weighing.n] = weighing.weight;
            r.StopLimit = 1000;
            CheckIndex(m, r, 256, 2, 0);
            if (HasFailure()) return;
          }
}

// Maps whose rows go by stretches of 256 pixels that hold no 2 (counted, not
// looked at) beside ones that do, and runs of rows without a 2 (only
// counted) between rows with one: 2s on either side of a stretch's edge, in
// the row above or below only, at the end of a row that is not a whole
// number of vectors, rows wider than the kernels look through for
// such stretches, and a dense band (which makes the kernels stop looking for
// a while) followed by sparse rows. Each with weights that can and cannot
// stop the scan, and a stop at a pixel next to the changes.
TEST_P(Kernels, IndexOverQuietAndBusyStretches) {
  struct Case {
    const char* what;
    int32_t w, h;
    int32_t denseRows;  // rows from the top with 30 % changes
    std::vector<std::pair<int32_t, int32_t>> changes;
  } cases[] = {
      {"2 just left of a stretch", 600, 3, 0, {{255, 1}}},
      {"2 just right of a stretch", 600, 3, 0, {{256, 1}}},
      {"2s at both edges, row above", 513, 4, 0, {{255, 0}, {512, 0}}},
      {"2 in the row below only", 512, 3, 0, {{300, 2}}},
      {"2 at the last pixel", 511, 2, 0, {{510, 1}}},
      {"no 2 at all", 777, 5, 0, {}},
      {"a 2 only a row's last, overlapping load reaches", 40, 3, 0, {{39, 1}}},
      {"quiet rows between changes", 300, 50, 0, {{5, 10}, {299, 11}, {150, 40}}},
      {"a 2 at the end of eight quiet rows", 64, 11, 0, {{63, 9}}},
      {"2s in the first and last rows only", 97, 30, 0, {{0, 0}, {96, 29}}},
      {"one long row", 70000, 1, 0, {{65535, 0}, {65536, 0}}},
      {"rows too wide to look through", 140000, 3, 0, {{131071, 1}, {139999, 2}}},
      {"dense band, then sparse rows", 1100, 70, 12, {{700, 40}, {256, 55}, {1099, 69}}},
      {"dense rows at the bottom", 700, 40, 0, {{10, 3}}},
  };
  std::mt19937 rng(4000 + int(GetParam()));
  for (const Case& c : cases) {
    Picture m = Random(c.w, c.h, 1, rng, {0, 1, 1, 3});
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x)
        if ((y < c.denseRows || (c.denseRows == 0 && c.h >= 40 && y >= c.h - 10)) && rng() % 10 < 3) m.at(x, y) = 2;
    for (auto [x, y] : c.changes) m.at(x, y) = 2;
    for (int weighing = 0; weighing < 6; ++weighing) {
      SCOPED_TRACE(testing::Message() << c.what << ", weighing " << weighing);
      MD4Record r;
      std::memset(&r, 0, sizeof r);
      RandomWeights(rng, &r);
      r.StopLimit = INT_MAX;
      if (weighing >= 3 && !c.changes.empty()) {
        // Stop at a pixel beside one of the changes, or at one that weighs as much.
        const auto [x, y] = c.changes[rng() % c.changes.size()];
        const int32_t sx = std::clamp<int32_t>(x + int32_t(rng() % 3) - 1, 0, c.w - 1);
        const uint32_t w = Contribution(m, r, sx, y);
        r.StopLimit = int32_t(w) == INT_MIN ? INT_MIN : int32_t(w) - 1;
      }
      CheckIndex(m, r, 0, 2, 0);
      if (HasFailure()) return;
    }
  }
}

// Maps around the 512-pixel steps of the widest kernel and its 64-pixel
// words: widths at their edges and at the widest rows it takes, one to four
// rows, every density, with weights where only the classes of many changes
// weigh anything, where every sum wraps at 32 bits, and arbitrary ones;
// never a stop.
TEST_P(Kernels, IndexAroundWordsAndSteps) {
  struct Weighing {
    const char* what;
    int32_t weights[10];
  } weighings[] = {
      {"only n >= 8 weighs", {0, 0, 0, 0, 0, 0, 0, 0, 7, 1001}},
      {"only n = 9 weighs", {0, 0, 0, 0, 0, 0, 0, 0, 0, -3}},
      {"wraps", {INT_MIN, -1, INT_MAX, -7, INT_MIN + 1, 0x40000001, -0x40000001, INT_MAX - 2, -2, INT_MIN}},
      {"one weight for all", {77, 77, 77, 77, 77, 77, 77, 77, 77, 77}},
  };
  std::mt19937 rng(5000 + int(GetParam()));
  for (int32_t w : {1, 2, 3, 63, 64, 65, 127, 511, 512, 513, 1023, 1025, 1600, 16384, 16385})
    for (int32_t h : {1, 2, 3, 4})
      for (double density : {0.0, 0.01, 0.3, 0.9, 1.0}) {
        Picture m = Random(w, h, 1, rng, {0, 1, 3});
        for (auto& v : m.px)
          if (std::uniform_real_distribution<double>(0, 1)(rng) < density) v = 2;
        for (int k = 0; k <= int(std::size(weighings)); ++k) {
          SCOPED_TRACE(testing::Message() << "density " << density << ", " << (k < 4 ? weighings[k].what : "random"));
          MD4Record r;
          std::memset(&r, 0, sizeof r);
          if (k < 4)
            std::memcpy(r.Weights, weighings[k].weights, sizeof r.Weights);
          else
            RandomWeights(rng, &r);
          r.StopLimit = INT_MAX;
          // Rows padded with 2s, which are no pixels.
          CheckIndex(m, r, 256, 2, 0);
          if (HasFailure()) return;
        }
      }
}

#if defined(__i386__) && defined(_WIN32)
// Calls fn(record) with the stack pointer `shift` bytes off the 16-byte
// alignment that code compiled here expects at a call, as a host compiled
// for the plain 32-bit Windows convention (4 bytes) may call.
int16_t CallOffAlignment(int16_t (*fn)(MD4Record*), MD4Record* record, int shift) {
  int32_t result;
  asm volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $12, %%esp\n\t"
      "sub %[shift], %%esp\n\t"
      "push %[record]\n\t"
      "call *%[fn]\n\t"
      "mov %%esi, %%esp\n\t"
      : "=a"(result)
      : [fn] "r"(fn), [record] "r"(record), [shift] "r"(shift)
      : "esi", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  return int16_t(result);
}

TEST_P(Kernels, RunOnAStackAlignedTo4Bytes) {
  std::mt19937 rng(9);
  const Shape s{100, 7};
  Picture a, b;
  RandomFrames(rng, s, &a, &b);
  Block fa(ToDib(a)), fb(ToDib(b)), mask(MakeDib(s.w, s.h, 8, 256, 1));
  for (int shift : {4, 8, 12}) {
    SCOPED_TRACE(shift);
    MD4Record r = MergeRecord(fa.h, fb.h, mask.h, 3, 3);
    ASSERT_EQ(CallOffAlignment(zr::MergeDibs, &r, shift), 0);
    Block map(r.ChangeMap);
    const MergeResult want = ModelMerge(a, b, Random(s.w, s.h, 1, rng, {1}), 3, 3);
    EXPECT_EQ(r.CountAbove, want.above);
    for (int n = 0; n < 10; ++n) r.Weights[n] = n;
    r.StopLimit = INT_MAX;
    ASSERT_EQ(CallOffAlignment(zr::MotionIndex, &r, shift), 0);
    EXPECT_EQ(r.Index, ModelIndex(FromDib(map.h), r));
  }
}
#endif
}  // namespace
