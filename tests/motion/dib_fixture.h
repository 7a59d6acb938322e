// Builders for the DIB blocks of the motion tests, and plain per-pixel models
// of the merge and the index over unpadded pixel arrays. The models know
// nothing of row padding or block layout, so they stay a reference when the
// library's loops are made faster.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "zarvo2/motion.h"

namespace mt {
// A block that is freed at the end of the test.
struct Block {
  MemVar h = 0;
  Block() = default;
  explicit Block(MemVar handle) : h(handle) {}
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { zr::FreeBlock(&h); }
  uint8_t* p() const { return zr::LockBlock(h); }
  uint32_t size() const { return zr::BlockSize(h); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(p(), p() + size()); }
};

inline int64_t RowLength(int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// A packed DIB: header, clrUsed colour entries (filled with 0xC1), then the
// rows, every byte (padding included) set to padFill. extra bytes follow.
inline MemVar MakeDib(int32_t w, int32_t h, uint16_t bits, uint32_t clrUsed, uint8_t padFill = 0xEE,
                      uint32_t extra = 0) {
  // A negative size gets no rows: the header alone is what such tests need.
  int64_t size = 40 + 4 * int64_t(clrUsed) + RowLength(std::max(w, 0), bits) * std::max(h, 0) + extra;
  MemVar handle = 0;
  uint8_t* p = zr::AllocPlain(size, &handle);
  std::memset(p, padFill, size_t(size));
  std::memset(p, 0, 40);
  std::memset(p + 40, 0xC1, 4 * size_t(clrUsed));
  zr::Wr32(p, 40);
  zr::Wr32(p + 4, uint32_t(w));
  zr::Wr32(p + 8, uint32_t(h));
  zr::Wr16(p + 12, 1);
  zr::Wr16(p + 14, bits);
  zr::Wr32(p + 20, uint32_t(RowLength(w, bits) * h));
  zr::Wr32(p + 32, clrUsed);
  return handle;
}

inline uint8_t* PixelRow(MemVar dib, int32_t y) {
  uint8_t* p = zr::LockBlock(dib);
  return p + 40 + 4 * zr::Rd32(p + 32) + size_t(y) * RowLength(zr::Rd32s(p + 4), zr::Rd16(p + 14));
}

// Unpadded pictures in storage order: pixel (x, y) at y * w + x, and for
// frames three bytes (blue, green, red) from 3 * (y * w + x).
struct Picture {
  int32_t w = 0, h = 0;
  int channels = 1;
  std::vector<uint8_t> px;
  uint8_t& at(int32_t x, int32_t y, int k = 0) { return px[(size_t(y) * w + x) * channels + k]; }
  uint8_t at(int32_t x, int32_t y, int k = 0) const { return px[(size_t(y) * w + x) * channels + k]; }
};

inline Picture Blank(int32_t w, int32_t h, int channels) {
  return Picture{w, h, channels, std::vector<uint8_t>(size_t(w) * h * channels)};
}

// Writes a picture into a new DIB whose padding and colour table are noise.
inline MemVar ToDib(const Picture& pic, uint32_t clrUsed = 0, uint8_t padFill = 0xEE) {
  MemVar d = MakeDib(pic.w, pic.h, uint16_t(pic.channels * 8), clrUsed, padFill);
  for (int32_t y = 0; y < pic.h; ++y)
    std::memcpy(PixelRow(d, y), &pic.px[size_t(y) * pic.w * pic.channels], size_t(pic.w) * pic.channels);
  return d;
}

inline Picture FromDib(MemVar d) {
  uint8_t* p = zr::LockBlock(d);
  int channels = zr::Rd16(p + 14) / 8;
  Picture pic = Blank(zr::Rd32s(p + 4), zr::Rd32s(p + 8), channels);
  for (int32_t y = 0; y < pic.h; ++y)
    std::memcpy(&pic.px[size_t(y) * pic.w * channels], PixelRow(d, y), size_t(pic.w) * channels);
  return pic;
}

inline Picture Random(int32_t w, int32_t h, int channels, std::mt19937& rng, std::vector<uint8_t> values = {}) {
  Picture pic = Blank(w, h, channels);
  for (auto& b : pic.px) b = values.empty() ? uint8_t(rng()) : values[rng() % values.size()];
  return pic;
}

// Header damage that must make every motion operation refuse an 8 x 4 mask
// or map with 256 colours, without touching memory outside (or inside) it.
struct Damage {
  const char* what;
  uint32_t offset;
  uint32_t value;
  int bytes;
};
inline const Damage kDamage[] = {
    {"24-bit", 14, 24, 2},
    {"1-bit", 14, 1, 2},
    {"biClrUsed past the block", 32, 0x40000000, 4},
    {"biClrUsed wraps 32-bit offset", 32, 0xFFFFFFF6, 4},
    {"one row more than the block", 8, 5, 4},
    {"one column past the padding", 4, 9, 4},
    {"huge width", 4, 0x7FFFFFFF, 4},
    {"huge height", 8, 0x7FFFFFFF, 4},
    {"negative width", 4, 0xFFFFFFF8, 4},
};

inline void Inflict(const Damage& d, MemVar dib) {
  uint8_t* p = zr::LockBlock(dib) + d.offset;
  d.bytes == 2 ? zr::Wr16(p, uint16_t(d.value)) : zr::Wr32(p, d.value);
}

// ---- models ---------------------------------------------------------------

struct MergeResult {
  Picture map;
  uint32_t above = 0, below = 0, within = 0;
};

inline MergeResult ModelMerge(const Picture& a, const Picture& b, const Picture& mask, int32_t tolerance,
                              int32_t statLimit) {
  MergeResult r{mask};
  for (int32_t y = 0; y < a.h; ++y)
    for (int32_t x = 0; x < a.w; ++x) {
      bool changed = false;
      for (int k = 0; k < 3; ++k) {
        int d = int(a.at(x, y, k)) - int(b.at(x, y, k));
        if (d >= 0)
          (d > statLimit ? r.above : r.within)++;
        else
          (-d > statLimit ? r.below : r.within)++;
        if (d > tolerance || -d > tolerance) changed = true;
      }
      if (mask.at(x, y) != 0 && changed) r.map.at(x, y) = 2;
    }
  return r;
}

inline int32_t ModelIndex(const Picture& map, const MD4Record& rec) {
  uint32_t index = 0;
  for (int32_t y = 0; y < map.h; ++y)
    for (int32_t x = 0; x < map.w; ++x) {
      int n = 0;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
          int32_t xx = x + i, yy = y + j;
          if (xx >= 0 && xx < map.w && yy >= 0 && yy < map.h && map.at(xx, yy) == 2) ++n;
        }
      uint32_t w = uint32_t(rec.Weights[n]);
      if (map.at(x, y) == 2) w >>= 1;
      index += w;
      if (int32_t(w) > rec.StopLimit) return int32_t(index);
    }
  return int32_t(index);
}
}  // namespace mt
