// Apply-frame rectangles: zrv2_MD4ApplyFrame with any value and any four
// positions, on masks made by zrv2_MD4InitMask (with header bytes overwritten
// or the block cut short) and on arbitrary blocks; zrv2_MD4InitMask with any
// size. Property: the painted block equals the one painted long-hand here
// from the documented rule (widened by a column on the left and a row above
// and below, clamped to the mask), nothing is painted into a block that is no
// 8-bit DIB with its rows inside it, and nothing outside the rows changes; a
// new mask has the documented layout, or no block when it cannot exist.
#include <algorithm>

#include "frame/bytes.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace zrfuzz {
namespace {
Bytes Painted(Bytes m, uint8_t value, int64_t top, int64_t bottom, int64_t left, int64_t right) {
  if (m.size() < 40) return m;
  const int64_t w = zr::Rd32s(m.data() + 4), h = zr::Rd32s(m.data() + 8);
  const uint16_t bits = zr::Rd16(m.data() + 14);
  const uint64_t pixels = 40 + 4 * uint64_t(zr::Rd32(m.data() + 32));
  if (bits != 8 || w <= 0 || h <= 0) return m;
  const uint64_t row = (uint64_t(w) * 8 + 31) / 32 * 4;
  if (pixels > m.size() || pixels + row * uint64_t(h) > m.size()) return m;
  const int64_t q0 = left * w / 10000, q1 = right * w / 10000;
  const int64_t t = top * h / 10000, b = bottom * h / 10000;
  const int64_t x0 = q0 > 0 ? q0 - 1 : 0, x1 = q1 < w ? q1 : w - 1;
  const int64_t first = t > 0 ? t - 1 : 0, last = std::clamp<int64_t>(b + 1, 0, h - 1);
  for (int64_t picture = first; picture <= last; ++picture) {
    const int64_t stored = h - 1 - picture;
    if (stored < 0) continue;
    for (int64_t x = x0; x <= x1; ++x) m[size_t(pixels + uint64_t(stored) * row + uint64_t(x))] = value;
  }
  return m;
}

int32_t Position(Reader& in) {
  switch (in.U8() % 5) {
    case 0: return int32_t(in.Small(10001));
    case 1: return in.I32();
    case 2: return -int32_t(in.Small(20000));
    case 3: return 10000 + int32_t(in.Small(20000));
    default: return int32_t(in.U8()) * 40;
  }
}

const char* NewMask(Reader& in) {
  int32_t w = int32_t(in.Small(700)), h = int32_t(in.Small(700));
  const uint8_t how = in.U8();
  if (how & 1) w = in.I32();
  if (how & 2) h = in.I32();
  const int16_t fill = int16_t(in.U16());
  const int64_t row = (int64_t(w) * 8 + 31) / 32 * 4;
  const double size = 1064.0 + double(row) * double(h);
  const bool cannot = w < 0 || h < 0 || size > 2147483647.0;
  // A mask that could exist but is too large to make here is left out.
  if (!cannot && size > double(1 << 18)) return nullptr;
  const int64_t live = plat::seam::LiveBlocks();
  MemVar mask = 99;
  ZF_CHECK(zrv2_MD4InitMask(w, h, fill, &mask) == 0);
  if (cannot) {
    ZF_CHECK(mask == 0 && plat::seam::LiveBlocks() == live);
    return nullptr;
  }
  ZF_CHECK(mask != 0);
  const Bytes m = BytesOf(mask);
  tauFreeMemVar(mask);
  ZF_CHECK(m.size() == size_t(1064 + row * h));
  ZF_CHECK(zr::Rd32(m.data()) == 40 && zr::Rd32s(m.data() + 4) == w && zr::Rd32s(m.data() + 8) == h);
  ZF_CHECK(zr::Rd16(m.data() + 12) == 1 && zr::Rd16(m.data() + 14) == 8 && zr::Rd32(m.data() + 16) == 0);
  ZF_CHECK(zr::Rd32(m.data() + 20) == uint32_t(row * h) && zr::Rd32(m.data() + 24) == 0 && zr::Rd32(m.data() + 28) == 0);
  ZF_CHECK(zr::Rd32(m.data() + 32) == 256 && zr::Rd32(m.data() + 36) == 256);
  for (int i = 0; i < 256; ++i) {
    uint32_t entry = zr::Rd32(m.data() + 40 + 4 * i);
    ZF_CHECK(entry == (i == 1 ? 0xFF00u : i == 2 ? 0x8000u : 0u));
  }
  ZF_CHECK(std::all_of(m.begin() + 1064, m.end(), [&](uint8_t v) { return v == uint8_t(fill); }));
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace

const char* ApplyFrame(const uint8_t* data, size_t size) {
  Begin();
  Reader in(data, size);
  const uint8_t c = in.U8();
  ZF_TRY(NewMask(in));

  Bytes m;
  if (c & 1) {
    m = in.Take(in.Small(5000));  // any block
  } else {
    // One value at a time: the order of reads must not depend on the compiler.
    const int32_t w = int32_t(in.Small(300));
    const int32_t h = int32_t(in.Small(200));
    const int16_t fill = int16_t(in.U8() % 3);
    MemVar made = 0;
    zrv2_MD4InitMask(w, h, fill, &made);
    m = BytesOf(made);
    tauFreeMemVar(made);
    for (uint32_t k = in.Small(3); k > 0; --k) {
      size_t at = in.Small(48);
      if (at < m.size()) m[at] = in.U8();
    }
    if (c & 2) m.resize(m.size() - std::min<size_t>(m.size(), in.Small(300)));
  }
  const int64_t live = plat::seam::LiveBlocks();
  MemVar mask = BlockOf(m);
  ZF_CHECK(mask != 0);
  Bytes expected = BytesOf(mask);
  for (uint32_t k = 1 + in.Small(4); k > 0; --k) {
    const int16_t value = int16_t(in.U16());
    const int32_t top = Position(in), bottom = Position(in), left = Position(in), right = Position(in);
    expected = Painted(expected, uint8_t(value), top, bottom, left, right);
    if (zrv2_MD4ApplyFrame(mask, value, top, bottom, left, right) != 0 || BytesOf(mask) != expected) {
      tauFreeMemVar(mask);
      ZF_CHECK(!"the mask painted as the rule paints it");
    }
  }
  ZF_CHECK(zrv2_MD4ApplyFrame(0, 1, 0, 10000, 0, 10000) == 0);
  ZF_CHECK(zrv2_MD4CheckFlood(int32_t(c)) == 0);
  tauFreeMemVar(mask);
  ZF_CHECK(plat::seam::LiveBlocks() == live);
  return nullptr;
}
}  // namespace zrfuzz

ZRFUZZ_TARGET(zrfuzz::ApplyFrame)
