// Everything a host can read of a live container, read every way the exports
// offer, with the checks that those ways agree: whole reads against reads by
// ranges, hand-outs against reads, statuses against the container's mode.
#pragma once

#include <algorithm>

#include "frame/bytes.h"
#include "fuzz/fuzz_support.h"

namespace zrfuzz {
struct Seen {
  Bytes prefix;
  StatusCode st0 = -1, st1 = -1;
  Bytes seg0, seg1;
  bool vast = false;  // segment 1 too long to read whole here: seg1 is empty
  bool operator==(const Seen&) const = default;
};

inline int16_t SegCountOf(const Seen& s) { return int16_t(s.prefix[6] | s.prefix[7] << 8); }
inline int16_t BlockSizeOf(const Seen& s, int seg) { return zr::Rd16s(s.prefix.data() + 36 + 16 * seg + 14); }

// A small image may claim a vast content (many one-byte coded blocks);
// beyond this it is read by ranges only, so that no test needs the memory.
constexpr int32_t kWholeReadLimit = 1 << 23;

inline const char* ExamineSeg1(SiloId id, int32_t key, Seen* s, int32_t n) {
  if (n > kWholeReadLimit) {
    for (int32_t q : {0, n / 2, n - 100}) {
      Buffer part(101);
      StatusCode st = zrv2_ReadData(id, key, 1, q, 100, part.data(), 0);
      ZF_CHECK(st == ST_OK || st == ST_BAD_SILO);
    }
    s->st1 = ST_OK;
    s->vast = true;
    return nullptr;
  }
  Buffer whole(size_t(n) + 1);
  ZF_CHECK(whole.ok());
  s->st1 = zrv2_ReadData(id, key, 1, 0, n, whole.data(), 0);
  ZF_CHECK(s->st1 == ST_OK || s->st1 == ST_BAD_SILO);
  ZF_CHECK(whole[size_t(n)] == 0x5C);  // nothing beyond the range asked
  if (s->st1 == ST_OK) s->seg1 = whole.Copy(size_t(n));

  // Ranges: the ends, block boundaries, the middle.
  const int32_t b = std::max<int32_t>(1, std::abs(int32_t(BlockSizeOf(*s, 1))));
  const std::pair<int32_t, int32_t> ranges[] = {{0, 1},     {n - 1, 1}, {b - 1, 2},         {b, b},    {n / 3, n / 3},
                                                {n / 2, n - n / 2},    {n, 0},    {b + 1, 2 * b - 1}, {n - b, b}};
  for (auto [q, m] : ranges) {
    if (q < 0 || m < 0 || int64_t(q) + m > n) continue;
    Buffer part(size_t(m) + 1);
    StatusCode st = zrv2_ReadData(id, key, 1, q, m, part.data(), 0);
    ZF_CHECK(part[size_t(m)] == 0x5C);
    if (s->st1 == ST_OK) {
      ZF_CHECK(st == ST_OK);
      ZF_CHECK(std::equal(part.data(), part.data() + m, s->seg1.begin() + q));
    } else {
      ZF_CHECK(st == ST_OK || st == ST_BAD_SILO);
    }
  }
  // Ranges outside the content, into a buffer that holds them (one that did
  // not could be refused first, with 131).
  const std::pair<int32_t, int32_t> outside[] = {{n, 1}, {n + 1, 0}, {0, n + 1}, {-1, 1}, {0, -1}};
  for (auto [q, m] : outside) ZF_CHECK(zrv2_ReadData(id, key, 1, q, m, whole.data(), 0) == ST_BAD_RANGE);
  uint8_t four[4];
  const StatusCode huge = zrv2_ReadData(id, key, 1, n / 2, 0x7FFFFFFF, four, 0);
  ZF_CHECK(huge == ST_BAD_RANGE || huge == ST_BAD_BUFFER);

  // The hand-outs give what the read gave.
  MemVar block = 9;
  int32_t size = 9;
  StatusCode st = zrv2_SiloToHDta(id, key, 1, &block, &size);
  ZF_CHECK(st == s->st1);
  if (st == ST_OK) {
    const uint8_t* p = static_cast<const uint8_t*>(tauMemVarPtr(block));
    ZF_CHECK(size == n && tauMemVarSize(block) >= n && std::equal(s->seg1.begin(), s->seg1.end(), p));
    tauFreeMemVar(block);
  } else {
    ZF_CHECK(block == 0 && size == 0);
  }
  Buffer copy(size_t(n) + 1);
  ZF_CHECK(zrv2_SiloToPDta(id, key, 1, copy.data()) == s->st1);
  if (s->st1 == ST_OK) ZF_CHECK(std::equal(s->seg1.begin(), s->seg1.end(), copy.data()) && copy[size_t(n)] == 0x5C);
  if (s->st1 == ST_OK) {
    const int32_t from = n / 3;
    MemVar tail = 0;
    ZF_CHECK(zrv2_ReadDataHandle(id, key, 1, from, 0, &tail) == ST_OK);
    ZF_CHECK(tail && tauMemVarSize(tail) >= n - from);
    ZF_CHECK(std::equal(s->seg1.begin() + from, s->seg1.end(), static_cast<const uint8_t*>(tauMemVarPtr(tail))));
    tauFreeMemVar(tail);
  }
  return nullptr;
}

// Reads the container loaded in mode into *s and checks the reads. Damage
// costs only what it touches: segment 0 reads exactly when its content lies
// inside its stored bytes, whatever segment 1 holds.
inline const char* Examine(SiloId id, int32_t key, int16_t mode, Seen* s) {
  *s = Seen{};
  s->prefix.assign(68, 0);
  ZF_CHECK(zrv2_GetSiloPfx(id, key, s->prefix.data()) == ST_OK);
  const int16_t segs = SegCountOf(*s);
  ZF_CHECK(segs <= 2);
  uint8_t one[1];
  if (segs < 1) {
    // A container without segments.
    ZF_CHECK(zrv2_ReadData(id, key, 0, 0, 0, one, 0) == ST_BAD_SEG);
    ZF_CHECK(zrv2_ReadData(id, key, 1, 0, 0, one, 0) == ST_BAD_SEG);
    return nullptr;
  }
  uint8_t d[16];
  ZF_CHECK(zrv2_VBGetSegInfo(id, key, 0, d) == ST_OK);
  const int32_t stored0 = zr::Rd32s(d + 4), n0 = zr::Rd32s(d + 8);
  const bool intact0 = n0 >= 0 && n0 <= stored0;
  // Mode 2 holds no segment 0 bytes, whatever its descriptor says. The
  // length does not bound a segment 0 read: 0 reads it whole.
  const size_t room = size_t(mode == 2 || !intact0 ? 0 : n0);
  Buffer seg0(room + 1);
  s->st0 = zrv2_ReadData(id, key, 0, 0, 0, seg0.data(), 0);
  if (mode == 2) {
    ZF_CHECK(s->st0 == ST_SEG_NOT_LOADED);
  } else {
    ZF_CHECK(s->st0 == (intact0 ? ST_OK : ST_BAD_SILO) && seg0[room] == 0x5C);
    if (intact0) s->seg0 = seg0.Copy(room);
  }
  if (segs < 2) {
    ZF_CHECK(zrv2_ReadData(id, key, 1, 0, 0, one, 0) == ST_BAD_SEG);
    return nullptr;
  }
  ZF_CHECK(zrv2_VBGetSegInfo(id, key, 1, d) == ST_OK);
  const int32_t n1 = zr::Rd32s(d + 8);
  if (mode != 0) {
    s->st1 = zrv2_ReadData(id, key, 1, 0, 0, one, 0);
    ZF_CHECK(s->st1 == ST_SEG_NOT_LOADED);
    return nullptr;
  }
  if (n1 < 0) {
    // No range lies inside a negative content; the hand-outs refuse it.
    ZF_CHECK(zrv2_ReadData(id, key, 1, 0, 0, one, 0) == ST_BAD_RANGE);
    MemVar block = 9;
    int32_t size = 9;
    s->st1 = zrv2_SiloToHDta(id, key, 1, &block, &size);
    ZF_CHECK(s->st1 == ST_BAD_SILO && block == 0 && size == 0);
    ZF_CHECK(zrv2_SiloToPDta(id, key, 1, one) == ST_BAD_SILO);
    return nullptr;
  }
  return ExamineSeg1(id, key, s, n1);
}
}  // namespace zrfuzz
