// Motion records: MD4 records with arbitrary frames, masks and headers (sizes,
// depths, colour counts, blocks cut short), tolerances, limits and weights,
// through zrv2_MD4MergeDibs, zrv2_MD4MotionIndex and zrv2_MD4MaskSize.
// Property: nothing is read or written outside the blocks; the merge makes a
// map exactly when the frames and the mask are what it needs, and then the
// map and the three counts are those of the merge worked out long-hand here;
// a refused merge makes no block and keeps the counts; the index of any map
// is the long-hand index (or the refusal, with Index 0); the size is the
// header's. Nothing leaks. The input also picks the instruction set the
// kernels run on, so that each of them meets the same inputs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/bytes.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "motion/isa.h"

namespace zrfuzz {
namespace {
// A DIB as the merge and the index see it, from its bytes.
struct View {
  bool header = false;  // the block holds a 40-byte header
  int32_t width = 0, height = 0;
  uint16_t bits = 0;
  uint64_t pixels = 0, row = 0;  // offset of the rows, their length
  bool rowsInside = false;
};
View See(const Bytes& b) {
  View v;
  if (b.size() < 40) return v;
  v.header = true;
  v.width = zr::Rd32s(b.data() + 4);
  v.height = zr::Rd32s(b.data() + 8);
  v.bits = zr::Rd16(b.data() + 14);
  v.pixels = 40 + 4 * uint64_t(zr::Rd32(b.data() + 32));
  if (v.width < 0 || v.height < 0) return v;
  v.row = (uint64_t(v.width) * v.bits + 31) / 32 * 4;
  v.rowsInside = v.pixels <= b.size() && v.pixels + v.row * uint64_t(v.height) <= b.size();
  return v;
}

struct Merged {
  bool made = false;
  Bytes map;
  uint32_t above = 0, below = 0, within = 0;
};
Merged Merge(const Bytes& a, const Bytes& b, const Bytes& m, int32_t tolerance, int32_t statLimit) {
  Merged r;
  View va = See(a), vb = See(b), vm = See(m);
  if (!va.header || !vb.header || !vm.header) return r;
  if (va.width != vb.width || va.height != vb.height) return r;
  if (va.bits != 24 || vb.bits != 24 || vm.bits != 8) return r;
  if (!va.rowsInside || !vb.rowsInside || !vm.rowsInside) return r;
  if (vm.width != va.width || vm.height != va.height) return r;
  r.made = true;
  r.map = m;
  // Rows of no pixels hold nothing to compare, however many they are.
  const int64_t rows = va.width > 0 ? va.height : 0;
  for (int64_t y = 0; y < rows; ++y)
    for (int64_t x = 0; x < va.width; ++x) {
      bool changed = false;
      for (int k = 0; k < 3; ++k) {
        int32_t d = int32_t(a[va.pixels + y * va.row + 3 * x + k]) - int32_t(b[vb.pixels + y * va.row + 3 * x + k]);
        if (d >= 0)
          ++(d > statLimit ? r.above : r.within);
        else
          ++(-d > statLimit ? r.below : r.within);
        if (std::abs(d) > tolerance) changed = true;
      }
      uint8_t& p = r.map[vm.pixels + y * vm.row + x];
      if (changed && p != 0) p = 2;
    }
  return r;
}

// 0 with the index, 1 for a refused map; 2: either, with Index 0 (a map
// without pixels, whatever its depth).
int Index(const Bytes& map, const int32_t weights[10], int32_t stopLimit, uint32_t* index) {
  *index = 0;
  View v = See(map);
  if (!v.header) return 1;
  if (v.width <= 0 || v.height <= 0) return 2;
  if (v.bits != 8 || !v.rowsInside) return 1;
  const int64_t w = v.width, h = v.height;
  auto at = [&](int64_t x, int64_t y) { return map[v.pixels + y * v.row + x]; };
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      int n = 0;
      for (int64_t j = -1; j <= 1; ++j)
        for (int64_t i = -1; i <= 1; ++i)
          if (x + i >= 0 && x + i < w && y + j >= 0 && y + j < h && at(x + i, y + j) == 2) ++n;
      uint32_t contribution = uint32_t(weights[n]);
      if (at(x, y) == 2) contribution >>= 1;
      *index += contribution;
      if (int32_t(contribution) > stopLimit) return 0;
    }
  return 0;
}

// A DIB of the given shape with pixels from the input, then a few header
// bytes overwritten and its end moved.
Bytes MakeDib(Reader& in, int32_t w, int32_t h, uint16_t bits, uint32_t colours) {
  const uint64_t row = (uint64_t(w) * bits + 31) / 32 * 4;
  const uint64_t size = 40 + 4 * uint64_t(colours) + row * uint64_t(h);
  Bytes d(size_t(std::min<uint64_t>(size, 1 << 20)), 0);
  zr::Wr32(d.data(), 40);
  zr::Wr32(d.data() + 4, uint32_t(w));
  zr::Wr32(d.data() + 8, uint32_t(h));
  zr::Wr16(d.data() + 12, 1);
  zr::Wr16(d.data() + 14, bits);
  zr::Wr32(d.data() + 32, colours);
  // Pixel values 0, 1 and 2 mostly, so that masks watch and maps change.
  const uint8_t spread = in.U8();
  for (size_t i = 40 + 4 * size_t(colours); i < d.size(); ++i) {
    uint8_t v = in.Left() ? in.U8() : uint8_t(i * 7);
    d[i] = spread & 1 ? uint8_t(v % 3) : v;
  }
  for (uint32_t k = in.Small(4); k > 0; --k) {
    size_t at = in.Small(48);
    if (at < d.size()) d[at] = in.U8();
  }
  switch (in.Small(8)) {
    case 1: d.resize(d.size() - std::min<size_t>(d.size(), in.Small(64))); break;
    case 2: d.resize(d.size() + in.Small(64), 0x33); break;
    default: break;
  }
  return d;
}

// The kernels back on the CPU's own set when the input is done.
struct IsaChoice {
  explicit IsaChoice(uint8_t pick) { zr::UseIsaForTests(zr::Isa(pick % 5)); }
  ~IsaChoice() { zr::UseIsaForTests(zr::CpuIsa()); }
};
}  // namespace

const char* Motion(const uint8_t* data, size_t size) {
  Begin();
  Reader in(data, size);
  const uint8_t c = in.U8();
  int32_t w = int32_t(in.Small(200)), h = int32_t(in.Small(64));
  const Bytes a = MakeDib(in, w, h, 24, in.Small(3));
  if (c & 1) w = int32_t(in.Small(200));  // frames of different widths
  if (c & 2) h = int32_t(in.Small(64));
  const Bytes b = MakeDib(in, w, h, 24, in.Small(3));
  const Bytes m = MakeDib(in, w, h, 8, c & 4 ? in.Small(300) : 256);

  MD4Record rec{};
  auto smallOrAny = [&](uint8_t kind) { return kind & 1 ? in.I32() : int32_t(int8_t(in.U8())); };
  const uint8_t kinds = in.U8();
  const IsaChoice isa(uint8_t((c >> 6) | (kinds & 0x80 ? 4 : 0)));
  rec.Tolerance = smallOrAny(kinds);
  rec.StatLimit = smallOrAny(kinds >> 1);
  rec.StopLimit = kinds & 4 ? in.I32() : 0x7FFFFFFF;
  int32_t weights[10];  // the record is packed: its fields are copied, never referenced
  for (int32_t& weight : weights) weight = smallOrAny(kinds >> 3);
  std::memcpy(rec.Weights, weights, sizeof weights);
  rec.CountAbove = 11, rec.CountBelow = 22, rec.CountWithin = 33;

  Owned own;
  const int64_t live = plat::seam::LiveBlocks();
  MemVar ha = own.Keep(BlockOf(a)), hb = own.Keep(BlockOf(b)), hm = own.Keep(BlockOf(m));
  ZF_CHECK(ha && hb && hm);
  // The blocks as the memory manager sizes them.
  const Bytes ba = BytesOf(ha), bb = BytesOf(hb), bm = BytesOf(hm);
  rec.FrameA = c & 8 ? 0 : ha;
  rec.FrameB = c & 16 ? 0 : hb;
  rec.Mask = c & 32 ? 0 : hm;
  const Merged expected = Merge(rec.FrameA ? ba : Bytes{}, rec.FrameB ? bb : Bytes{}, rec.Mask ? bm : Bytes{},
                                rec.Tolerance, rec.StatLimit);

  rec.ChangeMap = 0x1234;
  const int16_t merged = zrv2_MD4MergeDibs(&rec);
  ZF_CHECK(BytesOf(ha) == ba && BytesOf(hb) == bb && BytesOf(hm) == bm);
  if (!expected.made) {
    ZF_CHECK(merged == 1 && rec.ChangeMap == 0);
    ZF_CHECK(rec.CountAbove == 11 && rec.CountBelow == 22 && rec.CountWithin == 33);
    ZF_CHECK(plat::seam::LiveBlocks() == live + 3);
  } else {
    ZF_CHECK(merged == 0 && rec.ChangeMap != 0);
    own.Keep(rec.ChangeMap);
    ZF_CHECK(BytesOf(rec.ChangeMap) == expected.map);
    ZF_CHECK(rec.CountAbove == expected.above && rec.CountBelow == expected.below && rec.CountWithin == expected.within);
  }

  // The index of the map, and of whatever else is handed in as one.
  const MemVar maps[] = {rec.ChangeMap, hm, ha, 0};
  for (MemVar map : maps) {
    uint32_t want = 0;
    int verdict = map ? Index(BytesOf(map), weights, rec.StopLimit, &want) : 1;
    rec.ChangeMap = map;
    rec.Index = 77;
    const int16_t got = zrv2_MD4MotionIndex(&rec);
    if (verdict == 2) {
      ZF_CHECK((got == 0 || got == 1) && rec.Index == 0);
    } else {
      ZF_CHECK(got == verdict);
      ZF_CHECK(rec.Index == int32_t(want));
    }
    ZF_CHECK(rec.ChangeMap == map);
  }
  ZF_CHECK(zrv2_MD4MotionIndex(nullptr) == 1 && zrv2_MD4MergeDibs(nullptr) == 1);

  for (MemVar dib : {ha, hb, hm, MemVar(0)}) {
    const Bytes bytes = dib ? BytesOf(dib) : Bytes{};
    int32_t width = 5, height = 5;
    const int16_t st = zrv2_MD4MaskSize(dib, &width, &height);
    if (bytes.size() < 40) {
      ZF_CHECK(st == 1 && width == 0 && height == 0);
    } else {
      ZF_CHECK(st == 0 && width == zr::Rd32s(bytes.data() + 4) && height == zr::Rd32s(bytes.data() + 8));
    }
  }
  own.Clear();
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::Motion)
