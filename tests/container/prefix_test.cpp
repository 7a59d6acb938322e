// The prefix, its scramble, the image around it and the prefix exports.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "container/prefix.h"
#include "frame/blocks.h"
#include "frame/bytes.h"
#include "frame/lifecycle.h"
#include "platform/seams.h"
#include "zarvo2/containers.h"
#include "zarvo2/memblocks.h"

namespace {
using namespace zr;

// Checks the 68-byte container prefix from its creation to its export. Containers are created with
// fixed names, keys, times or ticks, and their prefix is read back decoded through the exports and
// raw through the image. Other tests call the scramble, the random words and the block count
// directly. The decoded prefix lives in the record, while the image carries a scrambled copy, and
// the tests compare the two.
class Prefix : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryShutdown();
    LibraryStartup();
  }
};

std::string Name(const uint8_t* pfx) {
  // The stored name is padded with spaces and has no terminator, so the length has to be given.
  return std::string(reinterpret_cast<const char*>(pfx + ZRV2_PFX_NAME), ZRV2_PFX_NAME_SIZE);
}

TEST_F(Prefix, NamesAreNormalisedAndUpperCased) {
  // Outer spaces go and inner runs shrink to one before the length is judged: " x    y  z " has 11
  // characters but is stored as "X Y Z" with three spaces of padding. A tab is no space here and
  // counts as a character of the name. Nine characters after this are too many, and none at all is
  // refused too.
  struct Case {
    const char* name;
    StatusCode want;
    const char* stored;
  } cases[] = {
      {"  my  cam ", ST_OK, "MY CAM  "}, {"a", ST_OK, "A       "},     {"abcdefgh", ST_OK, "ABCDEFGH"},
      {"abcdefghi", ST_BAD_NAME, ""},     {"   ", ST_BAD_NAME, ""},       {"", ST_BAD_NAME, ""},
      {"a\tb", ST_OK, "A\tB     "},       {" x    y  z ", ST_OK, "X Y Z   "},
  };
  for (const Case& c : cases) {
    SiloId id = -1;
    ASSERT_EQ(zrv2_CreateSilo(c.name, 0, 0, 2, &id), c.want) << c.name;
    if (c.want != ST_OK) {
      EXPECT_EQ(id, 0);
      continue;
    }
    uint8_t pfx[ZRV2_PFX_SIZE];
    ASSERT_EQ(zrv2_GetSiloPfx(id, 0, pfx), ST_OK);
    EXPECT_EQ(Name(pfx), c.stored);
  }
  // Five of the eight names are accepted; a refused one leaves no container behind.
  EXPECT_EQ(zrv2_SiloCount(), 5);
}

TEST_F(Prefix, NewContainerImageAndPrefix) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("cam", 31337, 77, 2, &id), ST_OK);
  uint8_t pfx[ZRV2_PFX_SIZE];
  ASSERT_EQ(zrv2_GetSiloPfx(id, 31337, pfx), ST_OK);
  EXPECT_EQ(std::memcmp(pfx, "SILO", 4), 0);
  EXPECT_EQ(Rd16(pfx + ZRV2_PFX_VERSION), 1);
  EXPECT_EQ(Rd16s(pfx + ZRV2_PFX_SEG_COUNT), 2);
  // The words are kept away from 0 because a zero in either one turns the scramble off.
  EXPECT_GE(Rd16(pfx + ZRV2_PFX_RANDOM_A), 8192);
  EXPECT_GE(Rd16(pfx + ZRV2_PFX_RANDOM_B), 8192);
  EXPECT_EQ(Rd32s(pfx + ZRV2_PFX_ACCESS_KEY), 31337);
  EXPECT_EQ(Rd32(pfx + ZRV2_PFX_RESERVED), 0u);
  for (int s = 0; s < 2; ++s) {
    SegDescriptor d = GetDesc(pfx, s);
    EXPECT_EQ(d.DataOffset, 0);
    EXPECT_EQ(d.StoredSize, 0);
    EXPECT_EQ(d.ContentSize, 0);
    EXPECT_EQ(d.BlockSize, 32000);
  }
  uint8_t info[ZRV2_PFX_INFO_SIZE];
  ASSERT_EQ(zrv2_VBGetPfxInfo(id, 31337, info), ST_OK);
  EXPECT_EQ(std::memcmp(info, pfx, ZRV2_PFX_INFO_SIZE), 0);
  uint8_t seg[ZRV2_DESC_SIZE];
  ASSERT_EQ(zrv2_VBGetSegInfo(id, 31337, 1, seg), ST_OK);
  EXPECT_EQ(std::memcmp(seg, pfx + ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE, ZRV2_DESC_SIZE), 0);

  uintptr_t addr = 0;
  int32_t size = 0;
  ASSERT_EQ(zrv2_SiloPtrAndSize(id, 31337, &addr, &size), ST_OK);
  // Prefix and trailer only, 68 + 4, as neither segment has content yet.
  ASSERT_EQ(size, 72);
  auto* img = reinterpret_cast<const uint8_t*>(addr);
  EXPECT_EQ(std::memcmp(img + ZRV2_PFX_SIZE, pfx + ZRV2_PFX_RANDOM_A, 4), 0);   // trailer
  EXPECT_EQ(std::memcmp(img, pfx, 12), 0);           // plain part
  EXPECT_NE(std::memcmp(img + 12, pfx + 12, 24), 0);  // scrambled part
  // Out parameters whose address is 0 are skipped.
  EXPECT_EQ(zrv2_SiloPtrAndSize(id, 31337, nullptr, &size), ST_OK);

  // A copy of the image decodes to the same prefix, without its key.
  MemVar copy = tauAllocMemVar(size, 1);
  std::memcpy(tauMemVarPtr(copy), img, size_t(size));
  uint8_t fromImage[ZRV2_PFX_SIZE];
  ASSERT_EQ(zrv2_GetHSLOPfx(copy, 0, fromImage), ST_OK);
  // The export blanks the access key of an image, so the expected prefix has to lose it before the
  // comparison.
  Wr32(pfx + ZRV2_PFX_ACCESS_KEY, 0);
  EXPECT_EQ(std::memcmp(fromImage, pfx, ZRV2_PFX_SIZE), 0);
  tauFreeMemVar(copy);
}

TEST_F(Prefix, ScrambleRoundTripsForAnyPrefix) {
  // A fixed seed gives the same 2000 prefixes on each run, so the index printed on failure leads
  // back to the same bytes.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    uint8_t pfx[ZRV2_PFX_SIZE], work[ZRV2_PFX_SIZE];
    for (uint8_t& b : pfx) b = uint8_t(rng());
    std::memcpy(pfx, "SILO", 4);
    Wr16(pfx + ZRV2_PFX_SEG_COUNT, uint16_t(int16_t(int(rng() % 5) - 1)));  // -1 .. 3, damaged counts included
    // A random word is rarely 0 by chance; forcing it every seventh time exercises the unscrambled
    // case below.
    if (i % 7 == 0) Wr16(pfx + ZRV2_PFX_RANDOM_A, 0);
    std::memcpy(work, pfx, ZRV2_PFX_SIZE);
    ScramblePrefix(work);
    // Unscrambling starts from these 12 bytes as they stand, so scrambling must leave them alone.
    EXPECT_EQ(std::memcmp(work, pfx, 12), 0);
    if (Rd16(pfx + ZRV2_PFX_RANDOM_A) == 0 || Rd16(pfx + ZRV2_PFX_RANDOM_B) == 0) {
      EXPECT_EQ(std::memcmp(work, pfx, ZRV2_PFX_SIZE), 0);
    }
    UnscramblePrefix(work);
    ASSERT_EQ(std::memcmp(work, pfx, ZRV2_PFX_SIZE), 0) << i;
  }
}

TEST_F(Prefix, DescriptorBeyondSegCountStaysPlain) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("one", 0, 0, 1, &id), ST_OK);
  uintptr_t addr = 0;
  int32_t size = 0;
  ASSERT_EQ(zrv2_SiloPtrAndSize(id, 0, &addr, &size), ST_OK);
  EXPECT_EQ(size, 72);
  // Zeros in the second descriptor show that the scramble stopped at the segment count; scrambled
  // zeros would no longer be zero.
  const uint8_t* img = reinterpret_cast<const uint8_t*>(addr);
  // The first block of a one-segment container holds 84 bytes: 68 + 16.
  for (int i = ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE; i < ZRV2_PFX_SIZE; ++i) EXPECT_EQ(img[i], 0) << i;
}

TEST_F(Prefix, ReadImagePrefixRefusesBlocksThatCannotHoldIt) {
  // The image may start at 0 or behind a 4-byte count, so the least block sizes are 68 and 72.
  // Magic at offset 2 is not looked for, even in a block of 100 bytes.
  struct Case {
    uint32_t size, magicAt;
    StatusCode want;
  } cases[] = {{68, 0, ST_OK}, {67, 0, ST_BAD_SILO}, {72, 4, ST_OK}, {71, 4, ST_BAD_SILO},
               {8, 4, ST_BAD_SILO}, {3, 0, ST_BAD_SILO}, {100, 2, ST_BAD_SILO}};
  for (const Case& c : cases) {
    MemVar h = 0;
    uint8_t* p = AllocZeroed(c.size, &h);
    ASSERT_TRUE(p);
    // A 3-byte block cannot hold the magic; writing it would run past the end.
    if (c.magicAt + 4 <= c.size) std::memcpy(p + c.magicAt, "SILO", 4);
    uint8_t dest[ZRV2_PFX_SIZE];
    // The filler shows whether a refused read wrote to the destination.
    std::memset(dest, 0x5C, sizeof dest);
    EXPECT_EQ(ReadImagePrefix(h, dest), c.want) << c.size << "/" << c.magicAt;
    EXPECT_EQ(zrv2_GetHSLOPfx(h, 0, dest), c.want);
    if (c.want != ST_OK) {
      for (uint8_t b : dest) ASSERT_EQ(b, 0x5C);
    }
    FreeBlock(&h);
  }
  uint8_t dest[ZRV2_PFX_SIZE] = {1};
  // Handle 0 is no error for this export: it returns ST_OK and leaves the destination as it was.
  EXPECT_EQ(zrv2_GetHSLOPfx(0, 0, dest), ST_OK);
  EXPECT_EQ(dest[0], 1);
}

TEST_F(Prefix, StampAndStampText) {
  // Set before the container is created, since creation takes the stamp.
  plat::seam::SetTime(983783047);  // 2001-03-05 09:04:07 UTC
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("cam", 0, 0, 2, &id), ST_OK);
  // Twenty characters and the terminator; the 'x' filling proves that the terminator is written.
  char text[21];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(zrv2_PfxStampString(id, 0, text), ST_OK);
  EXPECT_STREQ(text, "03/05/2001 09:04:07L");
  uint8_t pfx[ZRV2_PFX_SIZE];
  ASSERT_EQ(zrv2_GetSiloPfx(id, 0, pfx), ST_OK);
  EXPECT_EQ(pfx[ZRV2_PFX_STAMP_MONTH], 3);
  EXPECT_EQ(pfx[ZRV2_PFX_STAMP_DAY], 5);
  EXPECT_EQ(Rd16(pfx + ZRV2_PFX_STAMP_YEAR), 2001);
  EXPECT_EQ(pfx[ZRV2_PFX_STAMP_ZERO], 0);
}

TEST_F(Prefix, RandomWordsFromTheTickCount) {
  // After the exchange the low half gives word A and the high half word B. Each is made positive
  // as a signed 16-bit value and raised by 8192 if still below that: 0x3478 is large enough,
  // 0x1256 is not. -32768 has no positive 16-bit counterpart and is already large enough when read
  // as unsigned.
  struct Case {
    uint32_t tick;
    uint16_t a, b;
  } cases[] = {
      {0x00000000u, 8192, 8192},
      {0x12345678u, 0x3478, 0x1256 + 8192},  // middle bytes exchanged: 0x12563478
      {0xFFFFFFFFu, 8193, 8193},          // -1 -> 1 -> raised
      {0x00800000u, 0x8000, 8192},        // -32768 stays 0x8000
  };
  for (const Case& c : cases) {
    plat::seam::SetTick(c.tick);
    uint8_t pfx[ZRV2_PFX_SIZE] = {};
    NewRandomWords(pfx);
    EXPECT_EQ(Rd16(pfx + ZRV2_PFX_RANDOM_A), c.a) << std::hex << c.tick;
    EXPECT_EQ(Rd16(pfx + ZRV2_PFX_RANDOM_B), c.b) << std::hex << c.tick;
  }
}

TEST_F(Prefix, SetSegParmsChangesBlockSizeOnlyWhileEmpty) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("cam", 0, 0, 2, &id), ST_OK);
  ASSERT_EQ(zrv2_SetSegParms(id, 0, 1, 12, 4096), ST_OK);
  uint8_t d[ZRV2_DESC_SIZE];
  ASSERT_EQ(zrv2_VBGetSegInfo(id, 0, 1, d), ST_OK);
  EXPECT_EQ(Rd16(d + ZRV2_DESC_SEG_TAG), 12);
  EXPECT_EQ(Rd16s(d + ZRV2_DESC_BLOCK_SIZE), 4096);
  SiloRecord* rec = nullptr;
  ASSERT_EQ(FindSilo(id, &rec), ST_OK);
  SegDescriptor s1 = GetDesc(rec->Prefix, 1);
  // Sets only the size in the record, with no data stored, because the content size alone decides
  // whether the segment counts as empty.
  s1.ContentSize = 5;
  PutDesc(rec->Prefix, 1, s1);
  // The tag changes but the new block size is ignored without an error. Stored content is divided
  // by the old size: 5000 bytes make 2 blocks of 4096 but 50 of 100.
  ASSERT_EQ(zrv2_SetSegParms(id, 0, 1, 13, 100), ST_OK);
  ASSERT_EQ(zrv2_VBGetSegInfo(id, 0, 1, d), ST_OK);
  EXPECT_EQ(Rd16(d + ZRV2_DESC_SEG_TAG), 13);
  EXPECT_EQ(Rd16s(d + ZRV2_DESC_BLOCK_SIZE), 4096);
}

TEST(BlockCount, CeilingOfContentOverBlockSize) {
  EXPECT_EQ(BlockCount(0, 4), 0);
  EXPECT_EQ(BlockCount(10, 4), 3);
  // The sign of the block size does not count: 12 bytes in blocks of 4 are 3 blocks.
  EXPECT_EQ(BlockCount(12, -4), 3);
  EXPECT_EQ(BlockCount(70000, 32000), 3);
  // A block size of 0 gives no blocks rather than a division by zero.
  EXPECT_EQ(BlockCount(5, 0), 0);
  // Adding the block size before dividing would overflow 32 bits here.
  EXPECT_EQ(BlockCount(2147483647, 1), 2147483647);
}
}  // namespace
