// The index in one pass over the map, for the vector kernels that have a
// byte shuffle (SSE4.1 with 16 pixels a step, AVX2 with 32). Include after
// the file's target line, with the kernel's vector traits V (below):
// everything here has internal linkage, so each kernel's file gets its own
// copy compiled for its own instruction set.
//
// A row is first looked through for a 2 in one pass (most rows of a quiet
// scene hold none); a row whose three rows hold none is only counted, and a
// run of such rows is counted as it is read, rows back to back kBlockRows at
// a time. A row below one with a 2 is looked at by stretches at once.
//
// Each row that is not quiet goes by stretches of kStretch pixels. A
// stretch whose three rows (the row and its neighbours) hold no 2, and whose
// neighbouring columns hold none either, has n = 0 at every pixel: its
// pixels are only counted.
// The others go a step of V::kWidth pixels at a time: minus the 2s of each
// column, summed with the columns on either side, gives -n; its low four
// bits pick each pixel's contribution out of a 16-byte table held in a
// register, one table for unchanged pixels and one for changed ones, one
// pair for each byte of the contributions that is not the same for every
// code (IndexPlanes); the bytes are summed in 64-bit lanes and put together
// at the end, mod 2^32 as the index wraps.
//
// When some contribution stops the scan, each step also looks up whether one
// of its pixels stops it; the first step where one does goes pixel by pixel,
// which ends the scan.
//
// V provides, over its vector type V::Vec of kWidth bytes:
//   Zero(), Splat(byte), Load(row, x, width): bytes x .. x + kWidth - 1 of a
//   row, those from width on 0, reading nothing past width; Eq, Add, And;
//   Cross(a, b), Left(before, here, cross), Right(here, after, crossNext):
//   each byte's left and right neighbours, Cross being what two consecutive
//   vectors share for that (cross = Cross(before, here), crossNext =
//   Cross(here, after)); Or; Table(16 bytes), Lookup(table, idx),
//   Select(ifUnchanged, ifChanged, self), FirstBytes(count): 0xFF in the
//   first count bytes; AddSums(acc, bytes): the bytes' sums into the 64-bit
//   lanes; Total(acc); Mask(v): the top bits; Store.
#pragma once

#include <cstring>

#include "motion/kernels.h"

namespace zr {
namespace {
template <class V>
class FusedIndex {
  using Vec = typename V::Vec;
  static constexpr size_t kW = V::kWidth;

 public:
  static constexpr size_t kStretch = 256;  // pixels; a multiple of kW
  // Rows of more stretches than this are not looked at for quiet stretches.
  static constexpr size_t kMaxStretches = 512;

  explicit FusedIndex(const IndexJob& j) : job(j), planes(j) {
    // -n in a byte has the low four bits (16 - n) & 15: 0, 15, 14, .. 7.
    // Entry 1 stands for no pixel (past the row's end): contribution 0.
    for (int n = 0; n < 10; ++n) {
      const int i = (16 - n) & 15;
      for (int k = 0; k < 4; ++k) {
        table[k][0][i] = planes.unchanged[k][n];
        table[k][1][i] = n > 0 ? planes.changed[k][n] : 0;
      }
      stops[0][i] = planes.stopsUnchanged[n];
      stops[1][i] = planes.stopsChanged[n];
      weight[0][i] = j.weight[n];
      weight[1][i] = n > 0 ? j.weight[10 + n] : 0;
    }
    for (int k = 0; k < 4; ++k)
      if (planes.varies[k]) varying[planeCount++] = k;
  }

  uint32_t Run() {
    if (planes.mayStop) return ByPlanes<true>();
    // Every contribution the same: no pixel needs to be looked at.
    if (planeCount == 0) return uint32_t(job.width) * uint32_t(job.height) * planes.constant;
    return ByPlanes<false>();
  }

 private:
  const IndexJob& job;
  const IndexPlanes planes;
  uint8_t table[4][2][16] = {};  // [plane][changed][low bits of -n]
  uint8_t stops[2][16] = {};
  uint32_t weight[2][16] = {};
  int varying[4] = {};
  int planeCount = 0;
  uint64_t total[4] = {};              // sums of plane k
  uint32_t byPlanes = 0;               // pixels summed by planes, mod 2^32
  uint32_t sum = 0;                    // what went pixel by pixel or was only counted
  uint8_t any[3][kMaxStretches] = {};  // by row mod 3: a 2 in the stretch
  uint8_t rowAny[3] = {};              // by row mod 3: a 2 in the row
  bool clear[3] = {true, true, true};  // by row mod 3: no flag set
  static constexpr size_t kNever = ~size_t(0);
  static constexpr int kDenseRows = 4, kBlindRows = 32;
  static constexpr size_t kBlockRows = 8;
  size_t seenFrom = 0;    // the rows looked at since, kNever while not
  int denseRows = 0;      // rows in a row without a quiet stretch
  int blindRows = 0;      // rows still not to look at
  bool sawQuiet = false;  // in the last row

  template <bool kStops>
  uint32_t ByPlanes() {
    switch (planeCount) {
      case 0: return Rows<0, kStops>();
      case 1: return Rows<1, kStops>();
      case 2: return Rows<2, kStops>();
      case 3: return Rows<3, kStops>();
      default: return Rows<4, kStops>();
    }
  }

  uint32_t Finish() const {
    return sum + uint32_t(total[0]) + (uint32_t(total[1]) << 8) + (uint32_t(total[2]) << 16) +
           (uint32_t(total[3]) << 24) + byPlanes * planes.constant;
  }

  // Whether row y holds a 2 at all, and if so in each stretch. On a map
  // where no stretch has been quiet for a few rows, the next rows are not
  // looked at (every stretch taken for one with a 2) and then looked at again.
  void Scan(size_t y, size_t stretches) {
    uint8_t* flags = any[y % 3];
    if (blindRows > 0) {
      --blindRows;
      rowAny[y % 3] = 1;
      clear[y % 3] = false;
      std::memset(flags, 1, stretches);
      seenFrom = kNever;
      return;
    }
    if (seenFrom == kNever) seenFrom = y;
    const uint8_t* row = job.pixels + y * job.stride;
    const Vec two = V::Splat(kChanged);
    const size_t width = job.width;
    // A row below one with a 2 likely holds one too: its stretches at once.
    if (!rowAny[(y + 2) % 3]) {
      rowAny[y % 3] = HasTwo(row, width);
      if (!rowAny[y % 3]) {
        Cleared(y, stretches);
        return;
      }
    }
    clear[y % 3] = false;
    // The columns on either side of a stretch count with it.
    size_t s = 0, x = 0;
    uint8_t seen = 0;
    for (; x + kStretch <= width; ++s, x += kStretch) {
      Vec u = V::Zero(), u1 = V::Zero();
      for (size_t i = 0; i < kStretch; i += 2 * kW) {
        u = V::Or(u, V::Eq(V::Load(row, x + i, ~size_t(0)), two));
        u1 = V::Or(u1, V::Eq(V::Load(row, x + i + kW, ~size_t(0)), two));
      }
      const uint8_t own = V::Mask(V::Or(u, u1)) != 0;
      seen |= own;
      flags[s] = uint8_t(own | (x > 0 && row[x - 1] == kChanged) | (x + kStretch < width && row[x + kStretch] == kChanged));
    }
    if (x < width) {
      Vec u = V::Zero();
      for (size_t i = x; i < width; i += kW) u = V::Or(u, V::Eq(V::Load(row, i, width), two));
      const uint8_t own = V::Mask(u) != 0;
      seen |= own;
      flags[s] = uint8_t(own | (x > 0 && row[x - 1] == kChanged));
    }
    rowAny[y % 3] = seen;
    if (!seen) Cleared(y, stretches);
  }

  // Whether a row holds a 2. Most rows of a quiet scene hold none: the whole
  // row in one pass, four vectors a step, the last vector overlapping the
  // one before.
  [[gnu::always_inline]] static bool HasTwo(const uint8_t* row, size_t width) {
    const Vec two = V::Splat(kChanged);
    if (width < kW) return V::Mask(V::Eq(V::Load(row, 0, width), two)) != 0;
    Vec t = V::Zero(), t1 = V::Zero();
    size_t x = 0;
    for (; x + 4 * kW <= width; x += 4 * kW) {
      t = V::Or(t, V::Or(V::Eq(V::Load(row, x, ~size_t(0)), two), V::Eq(V::Load(row, x + kW, ~size_t(0)), two)));
      t1 = V::Or(t1, V::Or(V::Eq(V::Load(row, x + 2 * kW, ~size_t(0)), two),
                           V::Eq(V::Load(row, x + 3 * kW, ~size_t(0)), two)));
    }
    for (; x + kW <= width; x += kW) t = V::Or(t, V::Eq(V::Load(row, x, ~size_t(0)), two));
    if (x < width) t = V::Or(t, V::Eq(V::Load(row, width - kW, ~size_t(0)), two));
    return V::Mask(V::Or(t, t1)) != 0;
  }

  // Row y looked at and found without a 2.
  void Cleared(size_t y, size_t stretches) {
    rowAny[y % 3] = 0;
    if (!clear[y % 3]) std::memset(any[y % 3], 0, stretches);
    clear[y % 3] = true;
  }

  // After row y: whether to stop looking for a while.
  void Seen(size_t y, bool sawQuiet) {
    if (seenFrom == kNever || y < seenFrom + 1) return;  // its rows not all looked at
    denseRows = sawQuiet ? 0 : denseRows + 1;
    if (denseRows == kDenseRows) {
      denseRows = 0;
      blindRows = kBlindRows;
    }
  }

  template <int P, bool kStops>
  uint32_t Rows() {
    const size_t last = job.height - 1, width = job.width;
    const size_t stretches = (width + kStretch - 1) / kStretch;
    const bool quietOnes = stretches <= kMaxStretches;
    if (quietOnes) Scan(0, stretches);
    // Counting a quiet row by itself; not when that stops the scan.
    const bool quietRuns = quietOnes && !(kStops && planes.stopsUnchanged[0]);
    for (size_t y = 0; y <= last; ++y) {
      if (quietRuns && y > 0 && y < last && (rowAny[(y + 2) % 3] | rowAny[y % 3]) == 0) {
        // Rows y - 1 and y hold no 2: while row y + 1 holds none either,
        // row y is only counted.
        const size_t from = y;
        // Rows back to back (no padding between them) go by kBlockRows at once.
        if (job.stride == width)
          while (y + kBlockRows <= last && !HasTwo(job.pixels + (y + 1) * width, kBlockRows * width)) y += kBlockRows;
        while (y < last && !HasTwo(job.pixels + (y + 1) * job.stride, width)) ++y;
        if (y > from) {
          sum += uint32_t(y - from) * uint32_t(width) * job.weight[0];
          denseRows = 0;
          Cleared(y - 1, stretches);
          Cleared(y, stretches);
        }
      }
      // Row y + 1 takes the place of row y - 2.
      if (quietOnes && y < last) Scan(y + 1, stretches);
      const uint8_t* row = job.pixels + y * job.stride;
      bool stopped;
      if (last == 0)
        stopped = Row<P, kStops, false, false>(row, y, stretches, quietOnes);
      else if (y == 0)
        stopped = Row<P, kStops, false, true>(row, y, stretches, quietOnes);
      else if (y == last)
        stopped = Row<P, kStops, true, false>(row, y, stretches, quietOnes);
      else
        stopped = Row<P, kStops, true, true>(row, y, stretches, quietOnes);
      if (stopped) break;
      if (quietOnes) Seen(y, sawQuiet);
    }
    return Finish();
  }

  // Stretch s of row y has n = 0 at every pixel.
  template <bool kPrev, bool kNext>
  bool Quiet(size_t y, size_t s) const {
    return ((kPrev ? any[(y + 2) % 3][s] : 0) | any[y % 3][s] | (kNext ? any[(y + 1) % 3][s] : 0)) == 0;
  }

  // One row, quiet stretches counted and the others in runs; true when the
  // scan stops.
  template <int P, bool kStops, bool kPrev, bool kNext>
  bool Row(const uint8_t* mid, size_t y, size_t stretches, bool quietOnes) {
    // Rows outside the map are never read; mid stands in for them.
    const uint8_t* prev = kPrev ? mid - job.stride : mid;
    const uint8_t* next = kNext ? mid + job.stride : mid;
    const size_t width = job.width;
    if (!quietOnes) return Dense<P, kStops, kPrev, kNext>(prev, mid, next, 0, width);
    // Three rows without a 2: the whole row is quiet.
    if (((kPrev ? rowAny[(y + 2) % 3] : 0) | rowAny[y % 3] | (kNext ? rowAny[(y + 1) % 3] : 0)) == 0) {
      sawQuiet = true;
      if (kStops && planes.stopsUnchanged[0]) {
        sum += job.weight[0];
        return true;
      }
      sum += uint32_t(width) * job.weight[0];
      return false;
    }
    sawQuiet = false;
    size_t s = 0;
    bool quiet = Quiet<kPrev, kNext>(y, 0);
    while (s < stretches) {
      // Stretches s .. e - 1 alike; the one at e is not.
      size_t e = s + 1;
      bool then = quiet;
      while (e < stretches && (then = Quiet<kPrev, kNext>(y, e)) == quiet) ++e;
      const size_t x0 = s * kStretch, x1 = e * kStretch < width ? e * kStretch : width;
      if (quiet) {
        sawQuiet = true;
        if (kStops && planes.stopsUnchanged[0]) {
          sum += job.weight[0];
          return true;
        }
        sum += uint32_t(x1 - x0) * job.weight[0];
      } else if (Dense<P, kStops, kPrev, kNext>(prev, mid, next, x0, x1)) {
        return true;
      }
      s = e;
      quiet = then;
    }
    return false;
  }

  // Minus the 2s of columns x .. x + kW - 1 of the three rows, and in *self
  // the 2s of the row itself (0xFF).
  template <bool kPrev, bool kNext>
  [[gnu::always_inline]] static Vec Column(const uint8_t* prev, const uint8_t* mid, const uint8_t* next, size_t x,
                                           size_t width, Vec* self) {
    const Vec two = V::Splat(kChanged);
    Vec v = *self = V::Eq(V::Load(mid, x, width), two);
    if (kPrev) v = V::Add(v, V::Eq(V::Load(prev, x, width), two));
    if (kNext) v = V::Add(v, V::Eq(V::Load(next, x, width), two));
    return v;
  }

  // Pixels x0 .. x1 - 1 of a row (x0 a multiple of kStretch); true when the
  // scan stops.
  template <int P, bool kStops, bool kPrev, bool kNext>
  bool Dense(const uint8_t* prev, const uint8_t* mid, const uint8_t* next, size_t x0, size_t x1) {
    constexpr int kP = P > 0 ? P : 1;
    const size_t width = job.width;
    Vec u[kP], c[kP], acc[kP];
    for (int p = 0; p < P; ++p) {
      u[p] = V::Table(table[varying[p]][0]);
      c[p] = V::Table(table[varying[p]][1]);
      acc[p] = V::Zero();
    }
    const Vec low = V::Splat(15);
    Vec self, nextSelf, unused;
    Vec before = x0 > 0 ? Column<kPrev, kNext>(prev, mid, next, x0 - kW, width, &unused) : V::Zero();
    Vec here = Column<kPrev, kNext>(prev, mid, next, x0, width, &self);
    Vec cross = V::Cross(before, here);
    size_t x = x0;
    // One step at x; true when the scan stops there. Short of a row's
    // last two steps, every load is a plain one and every pixel counts.
    auto step = [&]<bool kEnd>(Vec* sums) {
      const Vec after = kEnd ? Column<kPrev, kNext>(prev, mid, next, x + kW, width, &nextSelf)
                             : Column<kPrev, kNext>(prev, mid, next, x + kW, ~size_t(0), &nextSelf);
      const Vec crossNext = V::Cross(here, after);
      Vec idx = V::And(V::Add(V::Add(V::Left(before, here, cross), here), V::Right(here, after, crossNext)), low);
      const size_t count = kEnd && x1 - x < kW ? x1 - x : kW;
      if (kEnd && count < kW) idx = V::Select(V::Splat(1), idx, V::FirstBytes(count));
      if (kStops) {
        const Vec stop = V::Select(V::Lookup(V::Table(stops[0]), idx), V::Lookup(V::Table(stops[1]), idx), self);
        if (V::Mask(stop) != 0) {
          ByPixel(idx, self, count);
          return true;
        }
      }
      for (int p = 0; p < P; ++p)
        sums[p] = V::AddSums(sums[p], V::Select(V::Lookup(u[p], idx), V::Lookup(c[p], idx), self));
      before = here;
      here = after;
      self = nextSelf;
      cross = crossNext;
      return false;
    };
    bool stopped = false;
    const size_t plain = width >= 2 * kW ? width - 2 * kW : 0;  // steps from here on need care
    const size_t fast = x1 < plain ? x1 : plain;
    while (x < fast && !stopped) {
      stopped = step.template operator()<false>(acc);
      if (!stopped) x += kW;
    }
    while (x < x1 && !stopped) {
      stopped = step.template operator()<true>(acc);
      if (!stopped) x += kW;
    }
    // The pixels of the steps before x; the one that stopped went by pixel.
    byPlanes += uint32_t((x < x1 ? x : x1) - x0);
    for (int p = 0; p < P; ++p) total[varying[p]] += V::Total(acc[p]);
    return stopped;
  }

  // One step's pixels in scan order, up to the one that stops the scan.
  void ByPixel(Vec idx, Vec self, size_t count) {
    uint8_t i[kW], changed[kW];
    V::Store(i, idx);
    V::Store(changed, self);
    for (size_t k = 0; k < count; ++k) {
      const uint32_t w = weight[changed[k] & 1][i[k]];
      sum += w;
      if (int32_t(w) > job.stopLimit) return;
    }
  }
};
}  // namespace
}  // namespace zr
