// What the host relies on, called by name as the host calls it: out
// parameters on every failure, byte counts of the transfers, images the host
// builds itself, and the key lock across exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/files.h"
#include "support/loader.h"
#include "support/tempdir.h"

namespace {
using Bytes = std::vector<uint8_t>;

using zrtest::ReadText;
using zrtest::WriteText;
using zrtest::Get32s;
using zrtest::Put16;
using zrtest::Put32;

// A new, empty two-segment image as a host would build it, its prefix plain
// (both random words 0), stamped 5 March 2001 09:04:07 UTC.
MemVar PlainImage(int32_t key, uint16_t version = 1) {
  MemVar h = ZR(tauAllocMemVar)(72, 0);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(h));
  std::memcpy(p, "SILO", 4);
  Put16(p + ZRV2_PFX_VERSION, version);
  Put16(p + ZRV2_PFX_SEG_COUNT, 2);
  std::memcpy(p + ZRV2_PFX_NAME, "GATE    ", ZRV2_PFX_NAME_SIZE);
  Put32(p + ZRV2_PFX_ACCESS_KEY, uint32_t(key));
  p[ZRV2_PFX_STAMP_MONTH] = 3;
  p[ZRV2_PFX_STAMP_DAY] = 5;
  Put16(p + ZRV2_PFX_STAMP_YEAR, 2001);
  p[ZRV2_PFX_STAMP_HOUR] = 9;
  p[ZRV2_PFX_STAMP_MINUTE] = 4;
  p[ZRV2_PFX_STAMP_SECOND] = 7;
  Put16(p + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_BLOCK_SIZE, 32000);
  Put16(p + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE + ZRV2_DESC_BLOCK_SIZE, 32000);
  return h;
}

class Acceptance : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SiloId id : made_) ZR(zrv2_ReleaseSilo)(id);
    EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  }
  SiloId Keep(SiloId id) {
    made_.push_back(id);
    return id;
  }
  SiloId Create(int32_t key, int16_t segs = 2) {
    SiloId id = 0;
    EXPECT_EQ(ZR(zrv2_CreateSilo)("cam", key, 0, segs, &id), ST_OK);
    return Keep(id);
  }
  SiloId Filled(int32_t key, const std::string& seg1, bool compress) {
    SiloId id = Create(key);
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, key, "seg0", 4, 0, 0), ST_OK);
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, key, seg1.data(), int32_t(seg1.size()), 1, compress), ST_OK);
    return id;
  }
  std::string Seg1(SiloId id, int32_t key) {
    uint8_t d[16];
    EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, key, 1, d), ST_OK);
    std::string s(size_t(Get32s(d + 8)), '?');
    EXPECT_EQ(ZR(zrv2_ReadData)(id, key, 1, 0, int32_t(s.size()), s.data(), 0), ST_OK);
    return s;
  }
  // A container loaded from a file in a partial mode.
  SiloId Loaded(int16_t mode) {
    SiloId id = Filled(0, "content of segment one", false);
    std::string path = dir_.File("partial.slo");
    EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 0, path.c_str()), ST_OK);
    SiloId back = 0;
    EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, path.c_str(), mode), ST_OK);
    return Keep(back);
  }
  std::vector<SiloId> made_;
  zrtest::TempDir dir_;
};

// Every export with out parameters, run on a container where the frame
// refuses: the host's variables and buffers keep what they held.
TEST_F(Acceptance, RefusingFrameWritesNoOutParameter) {
  constexpr uint8_t kMark = 0x5A;
  constexpr uint32_t kMarkWord = 0x5A5A5A5Au;
  // Every byte of a handle, whatever its width.
  constexpr MemVar kMarkHandle = MemVar(0x5A5A5A5A5A5A5A5Aull);
  // Which refusals reach a call: every one refuses a missing container and
  // a refused key; kSeg: a segment 1 that the container lacks; kImage: an
  // image without segment 1 bytes.
  enum : unsigned { kAny = 0, kSeg = 1, kImage = 2 };
  struct Call {
    const char* name;
    StatusCode (*run)(SiloId, int32_t, int16_t, uint8_t*, MemVar*, int32_t*);
    unsigned refusedFor = kAny;
  };
  const Call calls[] = {
      {"GetSiloPfx", [](SiloId i, int32_t k, int16_t, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_GetSiloPfx)(i, k, b);
       }},
      {"VBGetPfxInfo", [](SiloId i, int32_t k, int16_t, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_VBGetPfxInfo)(i, k, b);
       }},
      {"VBGetSegInfo", [](SiloId i, int32_t k, int16_t s, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_VBGetSegInfo)(i, k, s, b);
       }},
      {"PfxStampString", [](SiloId i, int32_t k, int16_t, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_PfxStampString)(i, k, reinterpret_cast<char*>(b));
       }},
      {"SiloPtrAndSize", [](SiloId i, int32_t k, int16_t, uint8_t*, MemVar* h, int32_t* n) {
         uintptr_t a = kMarkHandle;
         StatusCode st = ZR(zrv2_SiloPtrAndSize)(i, k, &a, n);
         *h = MemVar(a);
         return st;
       }, kImage},
      {"SiloToHSLO", [](SiloId i, int32_t k, int16_t, uint8_t*, MemVar* h, int32_t*) {
         return ZR(zrv2_SiloToHSLO)(i, k, h);
       }, kImage},
      {"SiloToHDta", [](SiloId i, int32_t k, int16_t s, uint8_t*, MemVar* h, int32_t* n) {
         return ZR(zrv2_SiloToHDta)(i, k, s, h, n);
       }, kSeg | kImage},
      {"SiloToPDta", [](SiloId i, int32_t k, int16_t s, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_SiloToPDta)(i, k, s, b);
       }, kSeg | kImage},
      {"ReadData", [](SiloId i, int32_t k, int16_t s, uint8_t* b, MemVar*, int32_t*) {
         return ZR(zrv2_ReadData)(i, k, s, 0, 4, b, 0);
       }, kSeg | kImage},
      {"ReadDataHandle", [](SiloId i, int32_t k, int16_t s, uint8_t*, MemVar* h, int32_t*) {
         return ZR(zrv2_ReadDataHandle)(i, k, s, 0, 0, h);
       }, kSeg | kImage},
  };
  SiloId keyed = Filled(77, "abcd", false);
  SiloId one = Create(0, 1);
  SiloId mode2 = Loaded(2);
  struct Refusal {
    const char* name;
    SiloId id;
    int32_t key;
    int16_t seg;
    StatusCode expected;
    unsigned reaches;  // the calls it applies to
  };
  const Refusal refusals[] = {
      {"id 0", 0, 0, 1, ST_BAD_SILO, kAny},
      {"released id", 9999, 0, 1, ST_BAD_SILO, kAny},
      {"wrong key", keyed, 1, 1, ST_ACCESS_DENIED, kAny},
      {"segment 1 of a one-segment container", one, 0, 1, ST_BAD_SEG, kSeg},
      {"prefix-only container", mode2, 0, 1, ST_SEG_NOT_LOADED, kImage},
  };
  for (const Refusal& r : refusals) {
    for (const Call& c : calls) {
      if (r.reaches && !(c.refusedFor & r.reaches)) continue;
      SCOPED_TRACE(std::string(r.name) + ": " + c.name);
      uint8_t buffer[68];
      std::memset(buffer, kMark, sizeof buffer);
      MemVar handle = kMarkHandle;
      int32_t size = int32_t(kMarkWord);
      StatusCode st = c.run(r.id, r.key, r.seg, buffer, &handle, &size);
      EXPECT_EQ(st, r.expected);
      EXPECT_EQ(handle, kMarkHandle);
      EXPECT_EQ(size, int32_t(kMarkWord));
      for (uint8_t b : buffer) ASSERT_EQ(b, kMark);
    }
  }
  // The refused keys above locked the keyed container.
  uint8_t pfx[ZRV2_PFX_SIZE];
  EXPECT_EQ(ZR(zrv2_GetSiloPfx)(keyed, 77, pfx), ST_ACCESS_DENIED);
}

// Refused keys count across exports, whatever the export and its other
// arguments; the lock outlasts the right key and ends only with the release.
TEST_F(Acceptance, KeyLockCountsAcrossExports) {
  SiloId id = Filled(4711, "guarded", false);
  std::string path = dir_.File("guarded.slo");
  uint8_t buf[68];
  EXPECT_EQ(ZR(zrv2_ReadData)(id, 1, 1, 0, 3, buf, 0), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_SetDataSize)(id, 2, 7, 0), ST_ACCESS_DENIED);  // key before segment
  EXPECT_EQ(ZR(zrv2_GetSiloPfx)(id, 4711, buf), ST_OK);
  EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 3, path.c_str()), ST_ACCESS_DENIED);
  EXPECT_FALSE(std::ifstream(path).good()) << "a refused save creates no file";
  for (int16_t seg : {0, 1}) EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 4711, seg, buf), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_ReplaceData)(id, 4711, "x", 1, 1, 0), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
  made_.clear();

  // A container with key 0 takes any key.
  SiloId open = Create(0);
  EXPECT_EQ(ZR(zrv2_ReplaceData)(open, 123, "abc", 3, 1, 0), ST_OK);
  for (int32_t key : {1, 2, 3, 4, -1}) EXPECT_EQ(ZR(zrv2_GetSiloPfx)(open, key, buf), ST_OK);
}

// A prefix the host made: its stamp reads back as text, and the key it holds
// decides the adoption.
TEST_F(Acceptance, HostBuiltImageStampTextAndOwnership) {
  MemVar image = PlainImage(0);
  SiloId id = -1;
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(image, 0, 0, &id), ST_OK);
  Keep(id);
  char text[21];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(ZR(zrv2_PfxStampString)(id, 0, text), ST_OK);
  EXPECT_EQ(std::string(text, 21), std::string("03/05/2001 09:04:07L", 21));

  // Version 2 is refused, the registry is as it was, the block the host's.
  MemVar v2 = PlainImage(0, 2);
  SiloId out = -1;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(v2, 0, 0, &out), ST_BAD_SILO);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 1);
  EXPECT_EQ(ZR(tauIsValidMemVar)(v2), ZRV2_TRUE);
  EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(v2), "SILO", 4), 0);
  EXPECT_EQ(ZR(tauFreeMemVar)(v2), 0);

  // A wrong key: 132, id 0, and the block went with the refused container.
  MemVar keyed = PlainImage(99);
  out = -1;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(keyed, 98, 0, &out), ST_ACCESS_DENIED);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 1);
#if !defined(_WIN32)  // a freed global block cannot be tested for on win32
  EXPECT_EQ(ZR(tauIsValidMemVar)(keyed), ZRV2_FALSE);
#endif
  // The right key adopts it, and the key is asked from then on.
  MemVar keyed2 = PlainImage(99);
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(keyed2, 99, 0, &out), ST_OK);
  Keep(out);
  uint8_t pfx[ZRV2_PFX_SIZE];
  EXPECT_EQ(ZR(zrv2_GetSiloPfx)(out, 98, pfx), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_GetSiloPfx)(out, 99, pfx), ST_OK);
  EXPECT_EQ(Get32s(pfx + ZRV2_PFX_ACCESS_KEY), 99);
}

TEST_F(Acceptance, SetDataCprsEdges) {
  for (auto cprs : {ZR(zrv2_SetDataCprs), ZR(zrv2_SetDataCprs2)}) {
    SiloId id = Create(5);
    uint8_t d[ZRV2_DESC_SIZE];
    auto block = [&] {
      EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 5, 1, d), ST_OK);
      return int16_t(d[ZRV2_DESC_BLOCK_SIZE] | d[ZRV2_DESC_BLOCK_SIZE + 1] << 8);
    };
    // An empty plain segment stays plain; segment 0 is never switched.
    EXPECT_EQ(cprs(id, 5, 1, 1), ST_OK);
    EXPECT_EQ(block(), 32000);
    const std::string content(50000, 'q');
    ASSERT_EQ(ZR(zrv2_ReplaceData)(id, 5, content.data(), int32_t(content.size()), 1, 0), ST_OK);
    uint8_t before[ZRV2_PFX_SIZE], after[ZRV2_PFX_SIZE];
    ASSERT_EQ(ZR(zrv2_GetSiloPfx)(id, 5, before), ST_OK);
    EXPECT_EQ(cprs(id, 5, 0, 1), ST_OK);
    ASSERT_EQ(ZR(zrv2_GetSiloPfx)(id, 5, after), ST_OK);
    EXPECT_EQ(std::memcmp(before, after, ZRV2_PFX_SIZE), 0);
    // On, on again, off, on: the mode follows, the content stays.
    for (int16_t on : {1, 1, 0, 1}) {
      EXPECT_EQ(cprs(id, 5, 1, on), ST_OK);
      EXPECT_EQ(block(), on ? -32000 : 32000);
      EXPECT_EQ(Seg1(id, 5), content);
    }
    EXPECT_LT(Get32s(d + 4), 1000) << "stored compressed";
    // The frame's refusals.
    EXPECT_EQ(cprs(id, 5, 2, 1), ST_BAD_SEG);
    EXPECT_EQ(cprs(id, 5, -1, 0), ST_BAD_SEG);
    EXPECT_EQ(cprs(0, 5, 1, 0), ST_BAD_SILO);
    // An emptied compressed segment switched off leaves compressed mode.
    ASSERT_EQ(ZR(zrv2_SetDataSize)(id, 5, 1, 0), ST_OK);
    EXPECT_EQ(cprs(id, 5, 1, 0), ST_OK);
    EXPECT_EQ(block(), 32000);
    EXPECT_EQ(Seg1(id, 5), "");
    EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
    made_.clear();
  }
}

// The counts of zrv2_ReadDataHandle: length below 1 reads to the end, a
// longer one is cut there, an offset past the end makes no block.
TEST_F(Acceptance, ReadDataHandleByteCounts) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    const std::string content = "0123456789";
    SiloId id = Filled(0, content, compress);
    struct Case {
      int32_t offset, length;
      StatusCode st;
      const char* expected;  // nullptr: the handle is not written
    };
    const Case cases[] = {
        {0, 0, ST_OK, "0123456789"}, {3, 0, ST_OK, "3456789"},  {3, -7, ST_OK, "3456789"},
        {3, 4, ST_OK, "3456"},       {8, 100, ST_OK, "89"},     {10, 0, ST_OK, ""},
        {10, 5, ST_OK, ""},          {11, 0, ST_NO_MEMORY, nullptr}, {-1, 2, ST_BAD_RANGE, nullptr},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.offset) + ", " + std::to_string(k.length));
      MemVar h = 0xDEAD;
      EXPECT_EQ(ZR(zrv2_ReadDataHandle)(id, 0, 1, k.offset, k.length, &h), k.st);
      if (!k.expected) {
        EXPECT_EQ(h, 0xDEADu);
        continue;
      }
      ASSERT_NE(h, 0xDEADu);
      size_t n = std::strlen(k.expected);
      if (n) {
        ASSERT_NE(h, 0u);
        EXPECT_GE(ZR(tauMemVarSize)(h), int32_t(n));
        EXPECT_EQ(std::string(static_cast<const char*>(ZR(tauMemVarPtr)(h)), n), k.expected);
      }
      ZR(tauFreeMemVar)(h);
    }
    MemVar h = 0xDEAD;
    EXPECT_EQ(ZR(zrv2_ReadDataHandle)(id, 0, 0, 0, 0, &h), ST_OK);
    EXPECT_EQ(h, 0xDEADu) << "segment 0 writes no handle";
  }
}

TEST_F(Acceptance, LoadDataFileByteCounts) {
  const std::string path = dir_.File("ten.bin");
  WriteText(path, "ABCDEFGHIJ");
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    SiloId id = Filled(0, "before", false);
    struct Case {
      int32_t offset, length;
      StatusCode st;
      const char* content;  // segment 1 afterwards
    };
    const Case cases[] = {
        {0, 3, ST_OK, "ABC"},          {4, -1, ST_OK, "EFGHIJ"},     {4, 6, ST_OK, "EFGHIJ"},
        {4, 7, ST_BAD_RANGE, "EFGHIJ"}, {10, 0, ST_OK, "EFGHIJ"},    {10, -1, ST_OK, "EFGHIJ"},
        {11, -1, ST_BAD_RANGE, "EFGHIJ"}, {0, 0, ST_OK, "EFGHIJ"},   {-1, 2, ST_BAD_RANGE, "EFGHIJ"},
        {0, -5, ST_OK, "ABCDEFGHIJ"},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.offset) + ", " + std::to_string(k.length));
      EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, path.c_str(), 1, k.offset, k.length, 0, compress), k.st);
      EXPECT_EQ(Seg1(id, 0), k.content);
    }
    uint8_t d[16];
    ASSERT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 1, d), ST_OK);
    EXPECT_EQ(int16_t(d[14] | d[15] << 8) < 0, compress);
    EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, dir_.File("none.bin").c_str(), 1, 0, -1, 0, compress),
              ST_FILE_MISSING);
    EXPECT_EQ(Seg1(id, 0), "ABCDEFGHIJ");
  }
}

// zrv2_SaveDataFile writes into an existing file in place, whatever segment
// it is given, and with id 0 leaves the file empty.
TEST_F(Acceptance, SaveDataFilePatchesInPlace) {
  const std::string path = dir_.File("patch.bin");
  const std::string twenty = "abcdefghijklmnopqrst";
  SiloId id = Filled(0, "XYZUVW", true);
  struct Case {
    int16_t seg;
    int32_t offset, maxLength;
    const char* result;
  };
  const Case cases[] = {
      {1, 2, -1, "abXYZUVWijklmnopqrst"}, {1, 2, 3, "abXYZfghijklmnopqrst"},
      {0, 2, 100, "abXYZUVWijklmnopqrst"}, {1, 0, 0, "abcdefghijklmnopqrst"},
      {1, 0, -2, "abcdefghijklmnopqrst"},  {1, 17, -1, "abcdefghijklmnopqXYZUVW"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.seg) + ", " + std::to_string(k.offset) + ", " + std::to_string(k.maxLength));
    WriteText(path, twenty);
    EXPECT_EQ(ZR(zrv2_SaveDataFile)(id, 0, k.seg, 0, path.c_str(), k.offset, k.maxLength), ST_OK);
    EXPECT_EQ(ReadText(path), k.result);
  }
  // A missing file is made; the bytes before the offset are zeros.
  const std::string fresh = dir_.File("fresh.bin");
  EXPECT_EQ(ZR(zrv2_SaveDataFile)(id, 0, 1, 0, fresh.c_str(), 2, -1), ST_OK);
  EXPECT_EQ(ReadText(fresh), std::string("\0\0XYZUVW", 8));
  // Refused by the frame: the file stays as it was.
  WriteText(path, twenty);
  EXPECT_EQ(ZR(zrv2_SaveDataFile)(id, 0, 2, 0, path.c_str(), 0, -1), ST_BAD_SEG);
  EXPECT_EQ(ZR(zrv2_SaveDataFile)(9999, 0, 1, 0, path.c_str(), 0, -1), ST_BAD_SILO);
  EXPECT_EQ(ReadText(path), twenty);
  EXPECT_EQ(ZR(zrv2_SaveDataFile)(0, 0, 1, 0, path.c_str(), 0, -1), ST_OK);
  EXPECT_EQ(ReadText(path), "");
}

TEST_F(Acceptance, SegmentZeroHandsOutNothing) {
  SiloId id = Filled(0, "segment one", true);
  MemVar h = 0xBEEF;
  int32_t n = 0x1234;
  EXPECT_EQ(ZR(zrv2_SiloToHDta)(id, 0, 0, &h, &n), ST_OK);
  EXPECT_EQ(h, 0xBEEFu);
  EXPECT_EQ(n, 0x1234);
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(ZR(zrv2_SiloToPDta)(id, 0, 0, buf), ST_OK);
  EXPECT_EQ(std::string(buf, 16), std::string(16, '#'));
  EXPECT_EQ(ZR(zrv2_SiloToPDta)(id, 0, 1, buf), ST_OK);
  EXPECT_EQ(std::string(buf, 11), "segment one");
  EXPECT_EQ(ZR(zrv2_ReadSegBStr)(id, 0, 0, 1, 2, 3), ST_OK);
  EXPECT_EQ(ZR(zrv2_ReadSegBStr)(id, 0, 1, 1, 2, 3), ST_NO_MEMORY);
  EXPECT_EQ(ZR(zrv2_SetDataSize)(id, 0, 0, 3), ST_OK);
  EXPECT_EQ(Seg1(id, 0), "segment one");

  // An empty segment 1 hands out a size of 0.
  SiloId empty = Create(0);
  h = 0xBEEF;
  n = 0x1234;
  EXPECT_EQ(ZR(zrv2_SiloToHDta)(empty, 0, 1, &h, &n), ST_OK);
  EXPECT_EQ(n, 0);
  EXPECT_NE(h, 0xBEEFu);
  ZR(tauFreeMemVar)(h);
}

// Mode 1 holds the prefix and segment 0, mode 2 the prefix only: what needs
// more is refused with 133, what the prefix answers still works.
TEST_F(Acceptance, PartialContainers) {
  SiloId m1 = Loaded(1), m2 = Loaded(2);
  char seg0[8] = {};
  EXPECT_EQ(ZR(zrv2_ReadData)(m1, 0, 0, 0, 8, seg0, 0), ST_OK);
  EXPECT_EQ(std::string(seg0, 4), "seg0");
  EXPECT_EQ(ZR(zrv2_ReadData)(m2, 0, 0, 0, 8, seg0, 0), ST_SEG_NOT_LOADED);
  uint8_t d[16];
  for (SiloId id : {m1, m2}) {
    SCOPED_TRACE(id == m1 ? "mode 1" : "mode 2");
    char buf[32];
    MemVar h = 0;
    EXPECT_EQ(ZR(zrv2_ReadData)(id, 0, 1, 0, 3, buf, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_WriteData)(id, 0, 1, "ab", 0, 2, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_WriteData)(id, 0, 0, "ab", 0, 2, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_InsertData)(id, 0, "ab", 0, 2, 1, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_DeleteData)(id, 0, 1, 0, 2), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_SetDataSize)(id, 0, 1, 2), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, 0, "ab", 2, 1, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_SetDataCprs)(id, 0, 1, 1), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_SiloToHSLO)(id, 0, &h), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 0, dir_.File("p.slo").c_str()), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, dir_.File("p.slo").c_str(), 1, 0, -1, 0, 0), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_SaveDataFile)(id, 0, 1, 0, dir_.File("d.bin").c_str(), 0, -1), ST_SEG_NOT_LOADED);
    EXPECT_EQ(ZR(zrv2_ReadDataHandle)(id, 0, 1, 0, 0, &h), ST_SEG_NOT_LOADED);
    // The prefix is whole in every mode.
    ASSERT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 1, d), ST_OK);
    EXPECT_EQ(Get32s(d + 8), 22);
  }
  EXPECT_FALSE(std::ifstream(dir_.File("p.slo")).good());
  EXPECT_FALSE(std::ifstream(dir_.File("d.bin")).good());
}

// Exports that need a container answer SiloId 0 with 122.
TEST_F(Acceptance, SiloIdZero) {
  uint8_t b[68];
  MemVar h = 0;
  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(0), ST_OK);
  EXPECT_EQ(ZR(zrv2_SetSegParms)(0, 0, 1, 5, 100), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_ReplaceData)(0, 0, "ab", 2, 1, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_WriteData)(0, 0, 1, "ab", 0, 2, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_InsertData)(0, 0, "ab", 0, 2, 1, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_DeleteData)(0, 0, 1, 0, 2), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_SetDataSize)(0, 0, 1, 2), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_SetDataCprs2)(0, 0, 1, 1), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_ReadSegBStr)(0, 0, 1, 0, 0, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_LoadDataFile)(0, 0, "x", 1, 0, -1, 0, 0), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_GetHSLOPfx)(0, 0, b), ST_OK);
  EXPECT_EQ(ZR(zrv2_SiloToHSLO)(0, 0, &h), ST_BAD_SILO);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  const std::string path = dir_.File("zero.slo");
  WriteText(path, "old content");
  EXPECT_EQ(ZR(zrv2_SaveSiloFile)(0, 0, path.c_str()), ST_OK);
  EXPECT_EQ(ReadText(path), "");
}

TEST(AcceptanceMemory, BlockExports) {
  MemVar h = ZR(tauAllocMemVar)(100, 0);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(h));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_GE(ZR(tauMemVarSize)(h), 100);
  EXPECT_EQ(ZR(tauIsValidMemVar)(h), ZRV2_TRUE);
  const char src[] = "0123456789";
  EXPECT_EQ(ZR(tauMemCopy)(p, 10, src, 2, 3), p + 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 10), 3), "234");
  EXPECT_EQ(ZR(tauCopyVar)(p, src, 4), p);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), 4), "0123");
  EXPECT_EQ(ZR(tauCompareMemVars)(p, src, 4), 0);
  EXPECT_LT(ZR(tauCompareMemVars)("ab\x01", "ab\xff", 3), 0);
  EXPECT_GT(ZR(tauCompareMemVars)("ab\xff", "ab\x01", 3), 0);
  EXPECT_EQ(ZR(tauCompareMemVars)("a", "b", 0), 0);
  EXPECT_EQ(ZR(tauVarPtr)(0x12345678u), 0x12345678u);
  EXPECT_EQ(ZR(tauMemVarToBstr)(1, 2), 0);
  EXPECT_EQ(ZR(tauMemFreeSpace)(), 1048576);
  EXPECT_EQ(ZR(tauIsValidBuffer)(p, 100), ZRV2_TRUE);
  EXPECT_EQ(ZR(tauFreeMemVar)(h), 0);
  EXPECT_EQ(ZR(tauFreeMemVar)(0), 0);
  EXPECT_EQ(ZR(tauAllocMemVar)(-1, 0), 0u);
}
}  // namespace

namespace {
// A DIB header in a zero-filled block of the given size.
MemVar Dib(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
           uint32_t sizeImage, uint32_t colours, int32_t blockSize) {
  MemVar m = ZR(tauAllocMemVar)(blockSize, 0);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(m));
  Put32(p, headerSize);
  if (headerSize == 40) {
    Put32(p + 4, uint32_t(width));
    Put32(p + 8, uint32_t(height));
    Put16(p + 12, 1);
    Put16(p + 14, bits);
    Put32(p + 16, compression);
    Put32(p + 20, sizeImage);
    Put32(p + 32, colours);
  }
  return m;
}

TEST(AcceptanceDib, SizeRuleExamples) {
  struct Case {
    const char* name;
    uint32_t header;
    int32_t width, height;
    uint16_t bits;
    uint32_t compression, sizeImage, colours;
    int32_t size;
    uint32_t sizeImageAfter;
  };
  const Case cases[] = {
      {"24-bit 320 x 240", 40, 320, 240, 24, 0, 0, 0, 230440, 230400},
      {"8-bit 320 x 240", 40, 320, 240, 8, 0, 0, 0, 77864, 76800},
      {"8-bit, 3 colours", 40, 320, 240, 8, 0, 0, 3, 76852, 76800},
      {"1-bit 33 wide", 40, 33, 2, 1, 0, 0, 0, 40 + 8 + 16, 16},
      {"RLE8", 40, 320, 240, 8, 1, 5000, 0, 6064, 5000},
      {"core header", 12, 0, 0, 0, 0, 0, 0, 4, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    MemVar m = Dib(k.header, k.width, k.height, k.bits, k.compression, k.sizeImage, k.colours,
                   std::max<int32_t>(k.size, 64));
    const auto* p = static_cast<const uint8_t*>(ZR(tauMemVarPtr)(m));
    EXPECT_EQ(ZR(zrv2_DibSize)(m), k.size);
    if (k.header == 40) {
      EXPECT_EQ(uint32_t(Get32s(p + 20)), k.sizeImageAfter);
    }
    MemVar dup = ZR(zrv2_MakeDuplicateDib)(m);
    ASSERT_NE(dup, 0u);
    EXPECT_EQ(ZR(tauMemVarSize)(dup), k.size);
    EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(dup), p, size_t(k.size)), 0);
    ZR(tauFreeMemVar)(dup);
    ZR(tauFreeMemVar)(m);
  }
}
}  // namespace

namespace {
// Images handed in: what is refused stays the host's; a host string's block
// (a 4-byte count before the magic) is a container like any other.
TEST_F(Acceptance, HandedInImages) {
  SiloId out = -1;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(0, 0, 0, &out), ST_BAD_SILO);
  EXPECT_EQ(out, 0);
  MemVar image = PlainImage(0);
  for (int16_t mode : {3, -1}) {
    out = -1;
    EXPECT_EQ(ZR(zrv2_HSLOToSilo)(image, 0, mode, &out), ST_BAD_SILO);
    EXPECT_EQ(out, 0);
  }
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(image, 0, 0, &out), ST_OK);
  Keep(out);
  // The live image itself is not a second container.
  SiloId twice = -1;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(image, 0, 0, &twice), ST_BAD_SILO);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 1);

  // The same image 4 bytes into its block.
  MemVar counted = ZR(tauAllocMemVar)(76, 0);
  auto* c = static_cast<uint8_t*>(ZR(tauMemVarPtr)(counted));
  Put32(c, 72);
  MemVar plain = PlainImage(0);
  std::memcpy(c + 4, ZR(tauMemVarPtr)(plain), 72);
  ZR(tauFreeMemVar)(plain);
  uint8_t pfx[ZRV2_PFX_SIZE], live[ZRV2_PFX_SIZE];
  ASSERT_EQ(ZR(zrv2_GetHSLOPfx)(counted, 12345, pfx), ST_OK);
  ASSERT_EQ(ZR(zrv2_GetSiloPfx)(out, 0, live), ST_OK);
  EXPECT_EQ(std::memcmp(pfx, live, ZRV2_PFX_SIZE), 0);
  SiloId id = -1;
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(counted, 0, 0, &id), ST_OK);
  Keep(id);
  const std::string grown(5000, 'g');
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id, 0, grown.data(), 5000, 1, 0), ST_OK);
  ASSERT_EQ(ZR(zrv2_DeleteData)(id, 0, 1, 10, 4000), ST_OK);
  EXPECT_EQ(Seg1(id, 0), std::string(1000, 'g'));
  uintptr_t address = 1;
  int32_t size = 1;
  EXPECT_EQ(ZR(zrv2_SiloPtrAndSize)(id, 0, nullptr, &size), ST_OK);
  EXPECT_EQ(ZR(zrv2_SiloPtrAndSize)(id, 0, &address, nullptr), ST_OK);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(address), "SILO", 4), 0);

  // A short block names no image; the host's buffer is not written.
  MemVar shortBlock = ZR(tauAllocMemVar)(40, 0);
  std::memcpy(ZR(tauMemVarPtr)(shortBlock), "SILO", 4);
  std::memset(pfx, 0x77, sizeof pfx);
  EXPECT_EQ(ZR(zrv2_GetHSLOPfx)(shortBlock, 0, pfx), ST_BAD_SILO);
  for (uint8_t b : pfx) ASSERT_EQ(b, 0x77);
  ZR(tauFreeMemVar)(shortBlock);
}

// A full registry: the creating exports leave the out id as it was.
TEST_F(Acceptance, FullRegistryLeavesTheOutIdAlone) {
  while (ZR(zrv2_SiloCount)() < 99) Create(0);
  SiloId out = 4242;
  EXPECT_EQ(ZR(zrv2_CreateSilo)("cam", 0, 0, 2, &out), ST_REGISTRY_FULL);
  EXPECT_EQ(out, 4242);
  MemVar image = PlainImage(0);
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(image, 0, 0, &out), ST_REGISTRY_FULL);
  EXPECT_EQ(out, 4242);
  EXPECT_EQ(ZR(tauIsValidMemVar)(image), ZRV2_TRUE);
  ZR(tauFreeMemVar)(image);
  const std::string path = dir_.File("full.slo");
  ASSERT_EQ(ZR(zrv2_SaveSiloFile)(made_.front(), 0, path.c_str()), ST_OK);
  EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&out, 0, path.c_str(), 0), ST_REGISTRY_FULL);
  EXPECT_EQ(out, 4242);
}
}  // namespace
