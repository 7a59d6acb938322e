// What the reliability suites share: containers made through the exports,
// views of a container and of the registry taken through them, and the
// allocation countdown.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "frame/bytes.h"
#include "frame/registry.h"
#include "platform/seams.h"
#include "support/files.h"
#include "zarvo2/containers.h"
#include "zarvo2/memblocks.h"

namespace rel {
using Bytes = std::vector<uint8_t>;

// Content of three kinds: 0 codes well, 1 does not code at all, 2 mixes runs
// with noise so that some blocks code and others stay plain.
inline Bytes Content(size_t n, uint32_t seed, int kind = 0) {
  Bytes b(n);
  std::mt19937 r(seed);
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: b[i] = uint8_t('a' + (i / 5 + seed) % 7); break;
      case 1: b[i] = uint8_t(r()); break;
      default: b[i] = (i / 700) % 2 ? uint8_t(r()) : uint8_t(i / 13); break;
    }
  }
  return b;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using zrtest::ReadBytes;
using zrtest::WriteBytes;

// A container as a test wants it: its two contents, segment 1's block size
// and storage mode, and its access key.
struct Shape {
  int32_t seg0 = 0;
  int32_t seg1 = 0;
  int16_t blockSize = 32000;
  bool compressed = false;
  int32_t key = 0;
  int kind = 2;
};

inline std::string Describe(const Shape& s) {
  return "seg0 " + std::to_string(s.seg0) + ", seg1 " + std::to_string(s.seg1) + (s.compressed ? " compressed" : " plain") +
         " in blocks of " + std::to_string(s.blockSize) + (s.key ? ", keyed" : "");
}

// Made through the exports alone, the way a host makes one.
inline SiloId Make(const Shape& s) {
  SiloId id = 0;
  EXPECT_EQ(zrv2_CreateSilo("rely", s.key, 7, 2, &id), ST_OK);
  EXPECT_EQ(zrv2_SetSegParms(id, s.key, 0, 3, 32000), ST_OK);
  EXPECT_EQ(zrv2_SetSegParms(id, s.key, 1, 5, int16_t(s.compressed ? -s.blockSize : s.blockSize)), ST_OK);
  Bytes a = Content(size_t(s.seg0), 11, 0), b = Content(size_t(s.seg1), 29, s.kind);
  if (s.seg0) {
    EXPECT_EQ(zrv2_ReplaceData(id, s.key, a.data(), s.seg0, 0, 0), ST_OK);
  }
  if (s.seg1) {
    EXPECT_EQ(zrv2_ReplaceData(id, s.key, b.data(), s.seg1, 1, s.compressed), ST_OK);
  }
  // The decoded prefix's data offsets are brought up to date whenever the
  // image leaves (a save, a hand-out); bring them now, so that views taken
  // before and after such a call compare.
  (void)zrv2_SiloPtrAndSize(id, s.key, nullptr, nullptr);
  return id;
}

// Everything a host can read of a container: its prefix and both segments,
// each with the status of its read.
struct View {
  StatusCode pfxStatus = -1, seg0Status = -1, seg1Status = -1;
  Bytes prefix, seg0, seg1;
  bool operator==(const View&) const = default;
};

inline int32_t ContentSize(SiloId id, int32_t key, int16_t seg) {
  uint8_t d[16] = {};
  if (zrv2_VBGetSegInfo(id, key, seg, d) != ST_OK) return 0;
  return zr::Rd32s(d + 8);
}

inline View Look(SiloId id, int32_t key) {
  View v;
  v.prefix.assign(68, 0);
  v.pfxStatus = zrv2_GetSiloPfx(id, key, v.prefix.data());
  for (int16_t seg : {0, 1}) {
    int32_t n = ContentSize(id, key, seg);
    Bytes b(size_t(n < 0 ? 0 : n) + 1);
    StatusCode st = zrv2_ReadData(id, key, seg, 0, n, b.data(), 0);
    b.pop_back();
    (seg ? v.seg1Status : v.seg0Status) = st;
    (seg ? v.seg1 : v.seg0) = st == ST_OK ? b : Bytes{};
  }
  return v;
}

inline std::ostream& operator<<(std::ostream& o, const View& v) {
  return o << "{prefix " << v.pfxStatus << ", seg0 " << v.seg0Status << " (" << v.seg0.size() << " bytes), seg1 "
           << v.seg1Status << " (" << v.seg1.size() << " bytes)}";
}

// Where two views part, for messages.
inline std::string Diff(const View& a, const View& b) {
  auto first = [](const Bytes& x, const Bytes& y) {
    size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    return i;
  };
  std::string d;
  if (a.prefix != b.prefix) {
    size_t i = first(a.prefix, b.prefix);
    d += " prefix byte " + std::to_string(i) + ": " + std::to_string(a.prefix[i]) + " vs " + std::to_string(b.prefix[i]);
  }
  if (a.seg0 != b.seg0) d += " segment 0 from byte " + std::to_string(first(a.seg0, b.seg0));
  if (a.seg1 != b.seg1) d += " segment 1 from byte " + std::to_string(first(a.seg1, b.seg1));
  return d;
}

// The registry as the creating frame must leave it after a failure: which
// slots hold which record, and the identifier counter.
struct Registry {
  std::vector<MemVar> blocks;
  int32_t counter = 0;
  bool operator==(const Registry&) const = default;
};
inline Registry TakeRegistry() {
  Registry r;
  for (int i = 1; i <= zr::kSlotCount; ++i) r.blocks.push_back(zr::Lib().Slots[i].RecordBlock);
  r.counter = zr::Lib().IdCounter;
  return r;
}

// Runs call with the n-th allocation from now failing (and with allAfter every
// one after it too); true when an allocation did fail.
template <class Call>
bool Injected(uint32_t n, bool allAfter, Call&& call) {
  plat::seam::FailAllocation(n, allAfter);
  call();
  bool failed = plat::seam::AllocationFailedSinceArmed();
  plat::seam::FailAllocation(0);
  return failed;
}

// Calls attempt(n, allAfter) for n = 1, 2, ... until an attempt reports that
// no allocation failed: once with single failures and once with every
// allocation after the n-th failing as well.
template <class Attempt>
void Countdown(Attempt&& attempt) {
  for (bool allAfter : {false, true}) {
    for (uint32_t n = 1;; ++n) {
      SCOPED_TRACE(std::string(allAfter ? "allocations from " : "allocation ") + std::to_string(n) + " failing");
      if (!attempt(n, allAfter)) break;
      ASSERT_LT(n, 400u) << "the call never got through";
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}
}  // namespace rel
