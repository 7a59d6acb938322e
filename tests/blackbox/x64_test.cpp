// What only the x64 DLL meets: handles and addresses above 4 GB (the loader
// reserves the memory below before it loads the library, support/loader.cpp),
// and 32-bit and 16-bit arguments that arrive in 64-bit registers whose upper
// halves the caller leaves as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "support/frames.h"
#include "support/loader.h"

#if defined(_WIN64)
namespace {
constexpr uint64_t k4G = uint64_t(1) << 32;

// An export called through a prototype of the caller's choosing.
template <typename F>
F As(const char* name) {
  return reinterpret_cast<F>(zrbb::Symbol(name));
}

TEST(BlackBoxX64, HandlesAndAddressesAbove4GB) {
  for (int32_t size : {1, 100, 100000, 3000000}) {
    SCOPED_TRACE(size);
    MemVar m = ZR(tauAllocMemVar)(size, 0);
    ASSERT_GE(m, k4G);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ZR(tauMemVarPtr)(m)), m);
    EXPECT_EQ(ZR(tauMemVarSize)(m), size);
    EXPECT_EQ(ZR(tauIsValidMemVar)(m), ZRV2_TRUE);
    ZR(tauFreeMemVar)(m);
  }
  // A container's image, handed out as a handle and as an address, and
  // adopted back.
  SiloId id = 0;
  ASSERT_EQ(ZR(zrv2_CreateSilo)("high", 0, 0, 2, &id), ST_OK);
  const std::string content(70000, 'h');
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id, 0, content.data(), int32_t(content.size()), 1, 1), ST_OK);
  MemVar image = 0;
  ASSERT_EQ(ZR(zrv2_SiloToHSLO)(id, 0, &image), ST_OK);
  uintptr_t address = 0;
  int32_t imageSize = 0;
  ASSERT_EQ(ZR(zrv2_SiloPtrAndSize)(id, 0, &address, &imageSize), ST_OK);
  EXPECT_GE(image, k4G);
  EXPECT_EQ(address, image);
  MemVar copy = ZR(tauAllocMemVar)(imageSize, 1);
  std::memcpy(ZR(tauMemVarPtr)(copy), reinterpret_cast<const void*>(address), size_t(imageSize));
  SiloId back = 0;
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(copy, 0, 0, &back), ST_OK);
  std::string got(content.size(), '\0');
  EXPECT_EQ(ZR(zrv2_ReadData)(back, 0, 1, 0, int32_t(got.size()), got.data(), 0), ST_OK);
  EXPECT_EQ(got, content);
  MemVar block = 0;
  int32_t blockSize = 0;
  ASSERT_EQ(ZR(zrv2_SiloToHDta)(back, 0, 1, &block, &blockSize), ST_OK);
  EXPECT_GE(block, k4G);
  EXPECT_EQ(std::string(static_cast<const char*>(ZR(tauMemVarPtr)(block)), size_t(blockSize)), content);
  ZR(tauFreeMemVar)(block);
  ZR(zrv2_ReleaseSilo)(back);
  ZR(zrv2_ReleaseSilo)(id);

  // The motion record's four handles, and the map the merge makes.
  MemVar mask = 0;
  ASSERT_EQ(ZR(zrv2_MD4InitMask)(16, 8, 1, &mask), 0);
  MemVar a = zrbb::GreyFrame(16, 8), b = zrbb::GreyFrame(16, 8);
  static_cast<uint8_t*>(ZR(tauMemVarPtr)(b))[40] = 0;
  MD4Record r = zrbb::MergeRecord(a, b, mask, 10, 5);
  ASSERT_EQ(ZR(zrv2_MD4MergeDibs)(&r), 0);
  EXPECT_GE(r.ChangeMap, k4G);
  EXPECT_EQ(r.CountAbove, 1u);
  r.Weights[1] = 7;
  r.StopLimit = 1000;
  EXPECT_EQ(ZR(zrv2_MD4MotionIndex)(&r), 0);
  EXPECT_GT(r.Index, 0);
  for (MemVar m : {mask, a, b, r.ChangeMap}) {
    EXPECT_GE(m, k4G);
    ZR(tauFreeMemVar)(m);
  }
  // An address through the pointer-sized identity.
  EXPECT_EQ(ZR(tauVarPtr)(uintptr_t(0x123456789ABCull)), uintptr_t(0x123456789ABCull));
}

// The x64 convention leaves the upper bits of a register that carries a
// narrower argument undefined: the DLL reads the 32 or 16 bits it is given.
TEST(BlackBoxX64, NarrowArgumentsIgnoreTheRegistersUpperBits) {
  constexpr uint64_t kJunk = 0xA5C3F0E100000000ull, kJunk16 = 0xA5C3F0E1B7D90000ull;
  auto i32 = [&](int32_t v) { return kJunk | uint32_t(v); };
  auto i16 = [&](int16_t v) { return kJunk16 | uint16_t(v); };

  using InitMask = int16_t (*)(uint64_t, uint64_t, uint64_t, MemVar*);
  using Create = StatusCode (*)(const char*, uint64_t, uint64_t, uint64_t, SiloId*);
  using Replace = StatusCode (*)(uint64_t, uint64_t, const void*, uint64_t, uint64_t, uint64_t);
  using Read = StatusCode (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, void*, uint64_t);
  using Alloc = MemVar (*)(uint64_t, uint64_t);

  MemVar wide = 0, plain = 0;
  ASSERT_EQ(As<InitMask>("zrv2_MD4InitMask")(i32(37), i32(5), i16(1), &wide), 0);
  ASSERT_EQ(ZR(zrv2_MD4InitMask)(37, 5, 1, &plain), 0);
  ASSERT_EQ(ZR(tauMemVarSize)(wide), ZR(tauMemVarSize)(plain));
  EXPECT_EQ(0, std::memcmp(ZR(tauMemVarPtr)(wide), ZR(tauMemVarPtr)(plain), size_t(ZR(tauMemVarSize)(plain))));
  ZR(tauFreeMemVar)(wide);
  ZR(tauFreeMemVar)(plain);

  MemVar block = As<Alloc>("tauAllocMemVar")(i32(100), i16(0));
  EXPECT_EQ(ZR(tauMemVarSize)(block), 100);
  ZR(tauFreeMemVar)(block);

  SiloId id = 0;
  ASSERT_EQ(As<Create>("zrv2_CreateSilo")("wide", i32(-77), i32(3), i16(2), &id), ST_OK);
  const std::string content(50000, 'w');
  ASSERT_EQ(As<Replace>("zrv2_ReplaceData")(i32(id), i32(-77), content.data(),
                                                             i32(int32_t(content.size())), i16(1), i16(1)),
            ST_OK);
  std::string got(100, '\0');
  EXPECT_EQ(As<Read>("zrv2_ReadData")(i32(id), i32(-77), i16(1), i32(40000), i32(100), got.data(),
                                                       i32(0)),
            ST_OK);
  EXPECT_EQ(got, content.substr(40000, 100));
  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
}
}  // namespace
#endif
