// Serialized images built byte by byte from their layout, independent of the
// code that normally writes them, for the image and container-file tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "container/prefix.h"
#include "frame/bytes.h"
#include "frame/registry.h"
#include "support/bytes.h"
#include "zarvo2/containers.h"
#include "zarvo2/memblocks.h"

namespace imgtest {
struct ImageRecipe {
  std::string seg0, seg1;
  int32_t key = 0;
  int16_t segCount = 2;
  int16_t blockSize = 4;
  bool seg1Compressed = false;  // compressed form with every block stored plain
  uint16_t randomA = 0x5A5A, randomB = 0x2345;
};

using zrtest::Append32;

// The stored form of a segment: content then the block table.
inline std::vector<uint8_t> Stored(const std::string& content, int16_t blockSize, int seg, bool compressed) {
  std::vector<uint8_t> v(content.begin(), content.end());
  if (content.empty()) return {};
  int32_t b = blockSize < 0 ? -blockSize : blockSize;
  int32_t n = zr::BlockCount(int32_t(content.size()), blockSize);
  for (int32_t i = 0; i < n; ++i) Append32(v, -(1 + i * b));
  if (seg == 0)
    Append32(v, int32_t(content.size()));
  else
    Append32(v, compressed ? int32_t(content.size()) + 1 : -(1 + n * b));
  return v;
}

// The whole image, from the magic to the trailer, prefix scrambled.
inline std::vector<uint8_t> BuildImage(const ImageRecipe& s) {
  uint8_t pfx[ZRV2_PFX_SIZE] = {};
  std::memcpy(pfx, "SILO", 4);
  zr::Wr16(pfx + ZRV2_PFX_VERSION, 1);
  zr::Wr16(pfx + ZRV2_PFX_SEG_COUNT, uint16_t(s.segCount));
  zr::Wr16(pfx + ZRV2_PFX_RANDOM_A, s.randomA);
  zr::Wr16(pfx + ZRV2_PFX_RANDOM_B, s.randomB);
  std::memcpy(pfx + ZRV2_PFX_NAME, "TESTCAM ", ZRV2_PFX_NAME_SIZE);
  zr::Wr32(pfx + ZRV2_PFX_ACCESS_KEY, uint32_t(s.key));
  pfx[ZRV2_PFX_STAMP_MONTH] = 3, pfx[ZRV2_PFX_STAMP_DAY] = 5, zr::Wr16(pfx + ZRV2_PFX_STAMP_YEAR, 2001);
  pfx[ZRV2_PFX_STAMP_HOUR] = 9, pfx[ZRV2_PFX_STAMP_MINUTE] = 4, pfx[ZRV2_PFX_STAMP_SECOND] = 7;
  std::vector<uint8_t> st0 = Stored(s.seg0, s.blockSize, 0, false);
  int16_t bs1 = s.seg1Compressed ? int16_t(-s.blockSize) : s.blockSize;
  std::vector<uint8_t> st1 = Stored(s.seg1, bs1, 1, s.seg1Compressed);
  int32_t off0 = st0.empty() ? 0 : int32_t(ZRV2_PFX_SIZE);
  int32_t off1 = st1.empty() ? 0 : ZRV2_PFX_SIZE + int32_t(st0.size());
  zr::PutDesc(pfx, 0, {off0, int32_t(st0.size()), int32_t(s.seg0.size()), 7, s.blockSize});
  if (s.segCount > 1) zr::PutDesc(pfx, 1, {off1, int32_t(st1.size()), int32_t(s.seg1.size()), 9, bs1});
  std::vector<uint8_t> img(pfx, pfx + ZRV2_PFX_SIZE);
  zr::ScramblePrefix(img.data());
  img.insert(img.end(), st0.begin(), st0.end());
  if (s.segCount > 1) img.insert(img.end(), st1.begin(), st1.end());
  img.insert(img.end(), pfx + ZRV2_PFX_RANDOM_A, pfx + ZRV2_PFX_RANDOM_A + 4);
  return img;
}

// The decoded prefix the image above carries.
inline std::vector<uint8_t> DecodedPrefix(const std::vector<uint8_t>& img) {
  std::vector<uint8_t> p(img.begin(), img.begin() + ZRV2_PFX_SIZE);
  zr::UnscramblePrefix(p.data());
  return p;
}

// A host block holding bytes, optionally after a 4-byte count.
inline MemVar HostBlock(const std::vector<uint8_t>& bytes, bool withCount = false, size_t extra = 0) {
  size_t at = withCount ? 4 : 0;
  MemVar h = tauAllocMemVar(int32_t(bytes.size() + at + extra), 0);
  auto* p = static_cast<uint8_t*>(tauMemVarPtr(h));
  if (withCount) zr::Wr32(p, uint32_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(p + at, bytes.data(), bytes.size());
  return h;
}

inline zr::SiloRecord* Record(SiloId id) {
  zr::SiloRecord* rec = nullptr;
  zr::FindSilo(id, &rec);
  return rec;
}

// The bytes of a live container's image, from its magic, ImageSize long.
inline std::vector<uint8_t> LiveImage(SiloId id, int32_t key = 0) {
  MemVar h = 0;
  if (zrv2_SiloToHSLO(id, key, &h) != ST_OK) return {};
  const uint8_t* p = zr::LockImage(h);
  return std::vector<uint8_t>(p, p + zr::ImageSize(Record(id)->Prefix));
}
}  // namespace imgtest
