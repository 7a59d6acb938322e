// The spine through the built library, called by name as the host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/loader.h"

namespace {
// Drives silo creation, prefix and segment access, key checks and the memory helpers through the
// library's exported names, comparing statuses and raw bytes. The silo tests share a fixture that
// records each identifier it hands out and releases them after the test, because the registry
// outlives a single test and its count must be back at 0. Prefix and descriptor fields are picked
// out of byte buffers by offset, low byte first, with the two small readers here.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Bytes are widened to unsigned before shifting: as a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
int32_t I32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

class BlackBoxSilo : public ::testing::Test {
 protected:
  // Release statuses are ignored, so an identifier the test already released does no harm here;
  // the count is what gets checked.
  void TearDown() override {
    // Leave the registry empty for the next test.
    for (SiloId id : made_) ZR(zrv2_ReleaseSilo)(id);
    EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  }
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one.
  SiloId Create(const char* name, int32_t key, int16_t segs = 2) {
    SiloId id = -1;
    EXPECT_EQ(ZR(zrv2_CreateSilo)(name, key, 0, segs, &id), ST_OK);
    made_.push_back(id);
    return id;
  }
  std::vector<SiloId> made_;
};

TEST_F(BlackBoxSilo, CreateReadPrefixAndRelease) {
  SiloId id = Create("  my  cam ", 0);
  EXPECT_GT(id, 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 1);
  uint8_t pfx[ZRV2_PFX_SIZE];
  ASSERT_EQ(ZR(zrv2_GetSiloPfx)(id, 0, pfx), ST_OK);
  // The name is trimmed, its inner run of spaces reduced to one, upper-cased and padded: six
  // characters plus two spaces fill the field of eight.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pfx + ZRV2_PFX_NAME), ZRV2_PFX_NAME_SIZE), "MY CAM  ");
  EXPECT_EQ(U16(pfx + ZRV2_PFX_VERSION), 1);
  EXPECT_EQ(U16(pfx + ZRV2_PFX_SEG_COUNT), 2);
  EXPECT_GE(U16(pfx + ZRV2_PFX_RANDOM_A), 8192);
  EXPECT_GE(U16(pfx + ZRV2_PFX_RANDOM_B), 8192);

  SiloId bad = 3;
  EXPECT_EQ(ZR(zrv2_CreateSilo)("front door", 0, 0, 2, &bad), ST_BAD_NAME);  // ten characters
  // A refused name sets the output to 0, whereas a full registry leaves it untouched.
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ZR(zrv2_CreateSilo)("cam", 0, 0, 3, &bad), ST_BAD_SEG);

  char stamp[21];
  ASSERT_EQ(ZR(zrv2_PfxStampString)(id, 0, stamp), ST_OK);
  EXPECT_EQ(std::strlen(stamp), 20u);
  EXPECT_EQ(stamp[19], 'L');
  EXPECT_EQ(stamp[2], '/');

  uintptr_t addr = 0;
  int32_t size = 0;
  ASSERT_EQ(ZR(zrv2_SiloPtrAndSize)(id, 0, &addr, &size), ST_OK);
  EXPECT_EQ(size, 72);
  // The live image repeats the four prefix bytes starting at RANDOM_A, in plain form, right behind
  // the prefix.
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(addr) + ZRV2_PFX_SIZE, pfx + ZRV2_PFX_RANDOM_A, 4), 0);

  // A copy of the live image decodes to the same prefix without its key.
  MemVar copy = ZR(tauAllocMemVar)(size, 1);
  ZR(tauCopyVar)(ZR(tauMemVarPtr)(copy), reinterpret_cast<void*>(addr), size);
  uint8_t again[ZRV2_PFX_SIZE];
  ASSERT_EQ(ZR(zrv2_GetHSLOPfx)(copy, 0, again), ST_OK);
  EXPECT_EQ(std::memcmp(again, pfx, ZRV2_PFX_SIZE), 0);
  ZR(tauFreeMemVar)(copy);

  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_BAD_SILO);
  made_.clear();
}

// Keys 1 and 2 are refused, 8086 is accepted without resetting the count, and key 3 is the third
// refusal; from then on even 8086 is denied, for reading and for setting alike.
TEST_F(BlackBoxSilo, KeyLocksAfterThirdRefusal) {
  SiloId id = Create("cam", 8086);
  uint8_t info[ZRV2_PFX_INFO_SIZE];
  EXPECT_EQ(ZR(zrv2_VBGetPfxInfo)(id, 1, info), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_VBGetPfxInfo)(id, 2, info), ST_ACCESS_DENIED);
  ASSERT_EQ(ZR(zrv2_VBGetPfxInfo)(id, 8086, info), ST_OK);
  EXPECT_EQ(I32(info + ZRV2_PFX_ACCESS_KEY), 8086);
  EXPECT_EQ(ZR(zrv2_VBGetPfxInfo)(id, 3, info), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_VBGetPfxInfo)(id, 8086, info), ST_ACCESS_DENIED);
  EXPECT_EQ(ZR(zrv2_SetSegParms)(id, 8086, 1, 5, 100), ST_ACCESS_DENIED);
}

TEST_F(BlackBoxSilo, SegmentParametersAndChecks) {
  SiloId id = Create("cam", 0, 1);
  uint8_t d[ZRV2_DESC_SIZE];
  EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 2, d), ST_BAD_SEG);
  ASSERT_EQ(ZR(zrv2_SetSegParms)(id, 0, 0, 77, 512), ST_OK);
  ASSERT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 0, d), ST_OK);
  EXPECT_EQ(U16(d + ZRV2_DESC_SEG_TAG), 77);
  EXPECT_EQ(int16_t(U16(d + ZRV2_DESC_BLOCK_SIZE)), 512);
  EXPECT_EQ(ZR(zrv2_GetSiloPfx)(0, 0, d), ST_BAD_SILO);
}

TEST_F(BlackBoxSilo, IdentifiersAndTheFullRegistry) {
  SiloId first = Create("a", 0);
  // 98 more silos after the first make 99, the registry's limit; the repeated name is accepted.
  for (int i = 1; i < 99; ++i) Create("b", 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 99);
  SiloId out = 55;
  EXPECT_EQ(ZR(zrv2_CreateSilo)("c", 0, 0, 2, &out), ST_REGISTRY_FULL);
  EXPECT_EQ(out, 55);
  ZR(zrv2_ReleaseSilo)(first);
  SiloId next = Create("d", 0);
  // made_[98] is the 99th identifier. Had the refused call used one up, the difference would be 2;
  // the released first identifier is not handed out again either.
  EXPECT_EQ(next, made_[98] + 1);  // no identifier was consumed by the refusal
}

TEST(BlackBoxMemory, BlocksForTheHost) {
  MemVar h = ZR(tauAllocMemVar)(300, 0);
  ASSERT_NE(h, 0u);
  EXPECT_GE(ZR(tauMemVarSize)(h), 300);
  EXPECT_EQ(ZR(tauIsValidMemVar)(h), -1);
  auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(h));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(ZR(tauIsValidBuffer)(p, 300), -1);
  uint8_t src[4] = {9, 8, 7, 6};
  // Offsets apply to both sides: src[1..3], that is 8, 7, 6, lands at p[10..12], and the
  // destination address comes back.
  EXPECT_EQ(ZR(tauMemCopy)(p, 10, src, 1, 3), p + 10);
  EXPECT_EQ(ZR(tauCompareMemVars)(p + 10, src + 1, 3), 0);
  EXPECT_LT(ZR(tauCompareMemVars)(p, src, 1), 0);
  EXPECT_EQ(ZR(tauFreeMemVar)(h), 0);
  EXPECT_EQ(ZR(tauFreeMemVar)(0), 0);
  EXPECT_EQ(ZR(tauMemFreeSpace)(), 1048576);
  EXPECT_EQ(ZR(tauVarPtr)(42), 42u);
  static const char kReadOnly[] = "constant";
  // Readable memory is not enough: the constant is refused because the check also demands write
  // access.
  EXPECT_EQ(ZR(tauIsValidBuffer)(const_cast<char*>(kReadOnly), 8), 0);
  // A length of 0 has no byte to fault on, whatever the address; a negative
  // one is no range.
  EXPECT_EQ(ZR(tauIsValidBuffer)(const_cast<char*>(kReadOnly), 0), -1);
  EXPECT_EQ(ZR(tauIsValidBuffer)(nullptr, 0), -1);
  EXPECT_EQ(ZR(tauIsValidBuffer)(src, -1), 0);
}

TEST(BlackBoxSystem, OsTypeOfAModernSystem) { EXPECT_EQ(ZR(zrv2_OsType)(), 3); }
}  // namespace
