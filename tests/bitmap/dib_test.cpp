// Measuring and copying DIBs, including headers that lie about their sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/blocks.h"
#include "frame/bytes.h"
#include "platform/seams.h"
#include "zarvo2/bitmap.h"

namespace {
struct Header {
  int32_t width, height;
  uint16_t bits;
  uint32_t compression, sizeImage, clrUsed;
};

// A block of blockSize bytes starting with a 40-byte header; the rest holds a
// running byte pattern so that copies can be checked.
MemVar MakeDib(const Header& h, uint32_t blockSize) {
  MemVar m = 0;
  uint8_t* p = zr::AllocPlain(blockSize, &m);
  EXPECT_NE(p, nullptr);
  for (uint32_t i = 0; i < blockSize; ++i) p[i] = uint8_t(i * 7 + 1);
  if (blockSize >= 40) {
    std::memset(p, 0, 40);
    zr::Wr32(p, 40);
    zr::Wr32(p + 4, uint32_t(h.width));
    zr::Wr32(p + 8, uint32_t(h.height));
    zr::Wr16(p + 12, 1);
    zr::Wr16(p + 14, h.bits);
    zr::Wr32(p + 16, h.compression);
    zr::Wr32(p + 20, h.sizeImage);
    zr::Wr32(p + 32, h.clrUsed);
  }
  return m;
}
uint8_t* At(MemVar m) { return zr::LockBlock(m); }
uint32_t SizeImage(MemVar m) { return zr::Rd32(At(m) + 20); }

struct SizeCase {
  const char* what;
  Header header;
  int32_t size;         // zrv2_DibSize
  uint32_t sizeImage;   // biSizeImage afterwards
};

TEST(DibSize, SizeRule) {
  const SizeCase cases[] = {
      {"24-bit 320x240", {320, 240, 24, 0, 0, 0}, 230440, 230400},
      {"24-bit, stale biSizeImage is rewritten", {320, 240, 24, 0, 12345, 0}, 230440, 230400},
      {"8-bit, full colour table", {320, 240, 8, 0, 0, 0}, 77864, 76800},
      {"8-bit, biClrUsed 3", {320, 240, 8, 0, 0, 3}, 76852, 76800},
      {"4-bit, 16 colours", {10, 2, 4, 0, 0, 0}, 40 + 64 + 8 * 2, 16},
      {"1-bit 33 wide: 8-byte rows", {33, 1, 1, 0, 0, 0}, 40 + 8 + 8, 8},
      {"16-bit has no colour table", {3, 3, 16, 0, 0, 0}, 40 + 8 * 3, 24},
      {"RLE8 uses biSizeImage", {320, 240, 8, 1, 5000, 0}, 6064, 5000},
      {"RLE4 uses biSizeImage", {320, 240, 4, 2, 100, 0}, 40 + 64 + 100, 100},
      // The colour count and table size are 16-bit quantities.
      {"biClrUsed 65536 counts 0", {4, 1, 24, 0, 0, 65536}, 40 + 12, 12},
      {"biClrUsed 16384: table wraps to 0", {4, 1, 24, 0, 0, 16384}, 40 + 12, 12},
      // Depth 0 (compressed formats) has no rows by this rule; odd depths
      // follow the row formula.
      {"biBitCount 0", {320, 240, 0, 0, 777, 5}, 60, 0},
      {"biBitCount 7", {9, 2, 7, 0, 0, 0}, 40 + 8 * 2, 16},
      {"top-down counts its rows", {320, -240, 24, 0, 0, 0}, 230440, 230400},
      {"width 0", {0, 240, 24, 0, 0, 0}, 40, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemVar m = MakeDib(c.header, 64);
    EXPECT_EQ(zrv2_DibSize(m), c.size);
    EXPECT_EQ(SizeImage(m), c.sizeImage);
    zr::FreeBlock(&m);
  }
}

// Headers whose arithmetic leaves anything a block can hold: 0, and the
// header is not touched. A 32-bit computation would wrap to small sizes here.
TEST(DibSize, ImpossibleSizesGiveZero) {
  const Header cases[] = {
      {0x40000000, 1, 32, 0, 0, 0},             // a row of 2^32 bytes (wraps to 0 in 32 bits)
      {0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 0, 0},    // row times height far past 2^63 / 2^32
      {65536, 65536, 24, 0, 0, 0},              // 2^32 * 3 bytes of pixels
      {320, int32_t(0x80000000u), 24, 0, 0, 0}, // most negative height
      {-320, 240, 24, 0, 0, 0},                 // negative width
      {320, 240, 8, 1, 0xFFFFFFFFu, 0},         // RLE image larger than any block
  };
  for (const Header& h : cases) {
    SCOPED_TRACE(testing::Message() << h.width << "x" << h.height << " bits " << h.bits);
    MemVar m = MakeDib(h, 64);
    EXPECT_EQ(zrv2_DibSize(m), 0);
    EXPECT_EQ(SizeImage(m), h.sizeImage);
    EXPECT_EQ(zrv2_MakeDuplicateDib(m), 0u);
    zr::FreeBlock(&m);
  }
}

TEST(DibSize, NoHandleOrNoHeader) {
  EXPECT_EQ(zrv2_DibSize(0), 0);
  EXPECT_EQ(zrv2_MakeDuplicateDib(0), 0u);
  EXPECT_EQ(zrv2_DibCopy(0), 0u);
#if !defined(_WIN32)
  // Natively a freed handle is known to be no block.
  MemVar gone = MakeDib({1, 1, 24, 0, 0, 0}, 64);
  MemVar stale = gone;
  zr::FreeBlock(&gone);
  EXPECT_EQ(zrv2_DibSize(stale), 0);
  EXPECT_EQ(zrv2_MakeDuplicateDib(stale), 0u);
  EXPECT_EQ(zrv2_DibCopy(stale), 0u);
#endif

  // Too short to hold even the header's size: not measured.
  MemVar tiny = 0;
  zr::AllocZeroed(3, &tiny);
  EXPECT_EQ(zrv2_DibSize(tiny), 0);
  // A 40 that its block cuts short: the rest of the header is not there.
  MemVar cut = 0;
  zr::Wr32(zr::AllocZeroed(20, &cut), 40);
  EXPECT_EQ(zrv2_DibSize(cut), 0);
  EXPECT_EQ(zrv2_MakeDuplicateDib(cut), 0u);
  zr::FreeBlock(&tiny);
  zr::FreeBlock(&cut);
}

TEST(DibSize, CoreHeaderMeasuresFourAndDuplicatesFourBytes) {
  MemVar core = 0;
  uint8_t* p = zr::AllocZeroed(12 + 6, &core);
  const uint8_t header[12] = {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 24, 0};
  std::memcpy(p, header, 12);
  EXPECT_EQ(zrv2_DibSize(core), 4);
  MemVar dup = zrv2_MakeDuplicateDib(core);
  ASSERT_NE(dup, 0u);
  EXPECT_EQ(zr::BlockSize(dup), 4u);
  EXPECT_EQ(std::memcmp(At(dup), header, 4), 0);
  zr::FreeBlock(&dup);
  zr::FreeBlock(&core);
}

// A block larger than its DIB: the duplicate is the DIB, the copy the block.
TEST(DibCopies, DuplicateIsTheDibCopyIsTheBlock) {
  const uint32_t dibSize = 40 + 1024 + 4 * 3;  // 8-bit, 4x3
  MemVar m = MakeDib({4, 3, 8, 0, 999, 0}, dibSize + 100);
  MemVar dup = zrv2_MakeDuplicateDib(m);
  MemVar copy = zrv2_DibCopy(m);
  ASSERT_NE(dup, 0u);
  ASSERT_NE(copy, 0u);
  EXPECT_NE(dup, m);
  EXPECT_NE(copy, m);
  EXPECT_EQ(SizeImage(m), 12u);  // the duplicate measured, and so rewrote, the source
  ASSERT_EQ(zr::BlockSize(dup), dibSize);
  EXPECT_EQ(std::memcmp(At(dup), At(m), dibSize), 0);
  ASSERT_EQ(zr::BlockSize(copy), zr::BlockSize(m));
  EXPECT_EQ(std::memcmp(At(copy), At(m), zr::BlockSize(m)), 0);
  zr::FreeBlock(&dup);
  zr::FreeBlock(&copy);
  zr::FreeBlock(&m);
}

// A header that claims more pixels than its block holds must not be copied
// past the block's end; the measure itself still reports the claim.
TEST(DibCopies, DibLargerThanItsBlockIsNotDuplicated) {
  MemVar m = MakeDib({320, 240, 24, 0, 0, 0}, 1000);
  EXPECT_EQ(zrv2_DibSize(m), 230440);
  EXPECT_EQ(zrv2_MakeDuplicateDib(m), 0u);
  // The whole copy does not read the header at all.
  MemVar copy = zrv2_DibCopy(m);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(zr::BlockSize(copy), 1000u);
  zr::FreeBlock(&copy);
  zr::FreeBlock(&m);
}

TEST(DibCopies, CopyOfAnyBlockIncludingEmpty) {
  MemVar text = 0;
  std::memcpy(zr::AllocPlain(5, &text), "hello", 5);
  MemVar copy = zrv2_DibCopy(text);
  ASSERT_NE(copy, 0u);
  ASSERT_EQ(zr::BlockSize(copy), 5u);
  EXPECT_EQ(std::memcmp(At(copy), "hello", 5), 0);
  zr::FreeBlock(&copy);
  zr::FreeBlock(&text);

  MemVar empty = 0;
  ASSERT_NE(zr::AllocPlain(0, &empty), nullptr);
  MemVar emptyCopy = zrv2_DibCopy(empty);
  EXPECT_NE(emptyCopy, 0u);
  EXPECT_EQ(zr::BlockSize(emptyCopy), zr::BlockSize(empty));  // the system may round 0 up
  zr::FreeBlock(&emptyCopy);
  zr::FreeBlock(&empty);
}

TEST(DibCopies, AllocationFailureGivesZeroAndLeaksNothing) {
  MemVar m = MakeDib({8, 8, 24, 0, 0, 0}, 40 + 24 * 8);
  int64_t live = plat::seam::LiveBlocks();
  plat::seam::FailAllocation(1);
  EXPECT_EQ(zrv2_MakeDuplicateDib(m), 0u);
  plat::seam::FailAllocation(1);
  EXPECT_EQ(zrv2_DibCopy(m), 0u);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
  zr::FreeBlock(&m);
}
}  // namespace
