// A live container for the segment storage suites, with the views the tests
// check it through: its descriptors, segment 1's table and a snapshot of
// everything an operation may change.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container/blockstore.h"
#include "container/edits.h"
#include "container/prefix.h"
#include "container/segment.h"
#include "container/silo.h"
#include "container/storage.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "frame/registry.h"
#include "platform/seams.h"
#include "support/container_model.h"

namespace zrtest {
using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Content that codes well, and content that does not.
inline Bytes Compressible(size_t n, uint32_t seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t('a' + (i / 7 + seed) % 5);
  return b;
}
inline Bytes Random(size_t n, uint32_t seed = 1) {
  std::mt19937 r(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(r());
  return b;
}

class Container {
 public:
  explicit Container(int16_t segCount = 2) {
    EXPECT_EQ(zr::AllocateSiloSlot(nullptr, &rec), ST_OK);
    EXPECT_EQ(zr::CreateSiloBody(rec, "T", 0, 0, segCount), ST_OK);
    id = rec->SiloId;
  }
  ~Container() { zr::ReleaseSiloById(id); }
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  zr::SegDescriptor D(int seg) const { return zr::GetDesc(rec->Prefix, seg); }
  void SetBlockSize(int16_t b) {
    zr::SegDescriptor d = D(1);
    d.BlockSize = b;
    zr::PutDesc(rec->Prefix, 1, d);
  }
  void SetSeg0BlockSize(int16_t b) {
    zr::SegDescriptor d = D(0);
    d.BlockSize = b;
    zr::PutDesc(rec->Prefix, 0, d);
  }
  bool Compressed() const { return D(1).BlockSize < 0; }

  StatusCode Store(const Bytes& b, bool compress) {
    return zr::StoreSegData(rec, b.data(), int32_t(b.size()), compress);
  }
  Bytes Read() const {
    Bytes out(static_cast<size_t>(D(1).ContentSize));
    EXPECT_EQ(zr::ReadSegData(rec, 0, int32_t(out.size()), out.data()), ST_OK);
    return out;
  }
  Bytes ReadRange(int32_t q, int32_t m) const {
    Bytes out(static_cast<size_t>(m));
    EXPECT_EQ(zr::ReadSegData(rec, q, m, out.data()), ST_OK) << "range " << q << "+" << m;
    return out;
  }
  Bytes Seg0() const {
    Bytes out(static_cast<size_t>(D(0).ContentSize));
    EXPECT_EQ(zr::ReadData(rec, 0, 0, int32_t(out.size()), out.data(), 0), ST_OK);
    return out;
  }
  uint8_t* Image() const { return zr::LockImage(rec->ImageHandle); }
  uint8_t* Seg1Bytes() const { return Image() + zr::kPrefixSize + D(0).StoredSize; }
  int64_t ImageSize() const { return zr::ImageSize(rec->Prefix); }
  // Segment 1's table entries, from its sizes.
  std::vector<int32_t> Table() const {
    zr::SegDescriptor d = D(1);
    int32_t n = zr::BlockCount(d);
    const uint8_t* t = Seg1Bytes() + d.StoredSize - (4 * n + 4);
    std::vector<int32_t> e;
    for (int32_t i = 0; i <= n; ++i) e.push_back(zr::Rd32s(t + 4 * i));
    return e;
  }
  std::vector<int32_t> Seg0Table() const {
    zr::SegDescriptor d = D(0);
    int32_t n = zr::BlockCount(d);
    const uint8_t* t = Image() + zr::kPrefixSize + d.ContentSize;
    std::vector<int32_t> e;
    for (int32_t i = 0; i <= n; ++i) e.push_back(zr::Rd32s(t + 4 * i));
    return e;
  }
  std::array<uint8_t, 6> Stamp() const {
    std::array<uint8_t, 6> s;
    std::memcpy(s.data(), rec->Prefix + ZRV2_PFX_STAMP_MONTH, 6);
    return s;
  }

  zr::SiloRecord* rec = nullptr;
  SiloId id = 0;
};

// Puts the image 4 bytes into a block of exactly its size plus those 4, as an
// image adopted from a host string lies.
inline void MoveImageFourIn(Container& c) {
  int64_t size = c.ImageSize();
  MemVar h = 0;
  uint8_t* p = zr::AllocPlain(size + 4, &h);
  ASSERT_NE(p, nullptr);
  zr::Wr32(p, uint32_t(size));
  std::memcpy(p + 4, c.Image(), size_t(size));
  zr::SwapImage(c.rec, h);
  uint32_t at = 0;
  ASSERT_NE(zr::LockImage(c.rec->ImageHandle, &at), nullptr);
  ASSERT_EQ(at, 4u);
}

// Everything a failed operation must leave as it was: the image block, the
// record's prefix and the stored segment bytes.
struct Snapshot {
  MemVar handle;
  std::array<uint8_t, zr::kPrefixSize> prefix;
  Bytes segments;
  static Snapshot Of(const Container& c) {
    Snapshot s;
    s.handle = c.rec->ImageHandle;
    std::memcpy(s.prefix.data(), c.rec->Prefix, zr::kPrefixSize);
    const uint8_t* img = c.Image();
    s.segments.assign(img + zr::kPrefixSize, img + c.ImageSize() - zr::kTrailerSize);
    return s;
  }
  bool operator==(const Snapshot&) const = default;
};

// The plain byte-vector model of a container's two segments, and the
// operations on segment content as steps that run on a container and on the
// model alike.
using Model = ContainerModel;

struct Step {
  std::string name;
  std::function<StatusCode(Container&)> run;
  std::function<void(Model&)> apply;
};

inline std::string Show(const Bytes& b) { return std::to_string(b.size()) + " bytes"; }

inline Step Replace1(Bytes b, bool compress) {
  return {"replace1 " + Show(b) + (compress ? " compressed" : " plain"),
          [=](Container& c) { return zr::ReplaceData(c.rec, b.data(), int32_t(b.size()), 1, compress); },
          [=](Model& m) {
            m.seg1 = b;
            m.compressed = compress;
          }};
}
inline Step Replace0(Bytes b) {
  return {"replace0 " + Show(b), [=](Container& c) { return zr::ReplaceData(c.rec, b.data(), int32_t(b.size()), 0, true); },
          [=](Model& m) { m.seg0 = b; }};
}
inline Step Write(int32_t pos, Bytes b) {
  return {"write " + Show(b) + " at " + std::to_string(pos),
          [=](Container& c) { return zr::WriteData(c.rec, 1, b.data(), 0, int32_t(b.size()), pos); },
          [=](Model& m) { m.Write(pos, b.data(), int32_t(b.size())); }};
}
inline Step Insert(int32_t pos, Bytes b) {
  return {"insert " + Show(b) + " at " + std::to_string(pos),
          [=](Container& c) { return zr::InsertData(c.rec, b.data(), 0, int32_t(b.size()), 1, pos); },
          [=](Model& m) { m.Insert(pos, b.data(), int32_t(b.size())); }};
}
inline Step Delete(int32_t pos, int32_t len) {
  return {"delete " + std::to_string(len) + " at " + std::to_string(pos),
          [=](Container& c) { return zr::DeleteData(c.rec, pos, len); },
          [=](Model& m) { m.Delete(pos, len); }};
}
inline Step Resize(int32_t size) {
  return {"resize to " + std::to_string(size), [=](Container& c) { return zr::SetDataSize(c.rec, 1, size); },
          [=](Model& m) { m.Resize(size); }};
}
inline Step Compression(bool on) {
  return {std::string("compression ") + (on ? "on" : "off"),
          [=](Container& c) { return zr::SetDataCprs(c.rec, 1, on); },
          [=](Model& m) {
            if (m.compressed && !on) m.compressed = false;
            else if (!m.compressed && !m.seg1.empty() && on) m.compressed = true;
          }};
}

// The container against the model: both segments, the mode, and a plain
// segment's table.
inline void ExpectMatches(const Container& c, const Model& m) {
  EXPECT_EQ(c.Seg0(), m.seg0);
  ASSERT_EQ(c.D(1).ContentSize, int32_t(m.seg1.size()));
  EXPECT_EQ(c.Read(), m.seg1);
  EXPECT_EQ(c.Compressed(), m.compressed);
  zr::SegDescriptor d = c.D(1);
  if (!m.compressed && d.ContentSize > 0) {
    int32_t n = zr::BlockCount(d), b = zr::BlockLength(d.BlockSize);
    ASSERT_EQ(int64_t(d.StoredSize), d.ContentSize + 4 * int64_t(n) + 4);
    std::vector<int32_t> t = c.Table();
    for (int32_t i = 0; i <= n; ++i) ASSERT_EQ(t[size_t(i)], -(1 + i * b)) << "entry " << i;
  }
  EXPECT_LE(c.ImageSize(), int64_t(zr::BlockSize(c.rec->ImageHandle)));
}

// Stamps are compared by setting the clock to a fresh time before a call.
inline void ClockAt(int64_t t) { plat::seam::SetTime(t); }
}  // namespace zrtest
