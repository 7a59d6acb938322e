// Memory-block operations for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/blocks.h"
#include "platform/seams.h"
#include "zarvo2/memblocks.h"

namespace {
TEST(HostBlocks, AllocateZeroedOrPlainAndFree) {
  MemVar z = tauAllocMemVar(1000, 0);
  ASSERT_NE(z, 0u);
  EXPECT_GE(tauMemVarSize(z), 1000);
  auto* p = static_cast<uint8_t*>(tauMemVarPtr(z));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(tauIsValidMemVar(z), -1);
  EXPECT_EQ(tauFreeMemVar(z), 0);
  EXPECT_EQ(tauFreeMemVar(0), 0);
  EXPECT_EQ(tauAllocMemVar(-5, 0), 0u);
  MemVar plain = tauAllocMemVar(16, 1);
  EXPECT_NE(plain, 0u);
  EXPECT_EQ(tauMemVarSize(0), 0);
  EXPECT_EQ(tauMemVarPtr(0), nullptr);
  EXPECT_EQ(tauIsValidMemVar(0), 0);
  tauFreeMemVar(plain);
#if !defined(_WIN32)
  // Natively a freed handle is recognised as no block.
  EXPECT_EQ(tauIsValidMemVar(plain), 0);
  EXPECT_EQ(tauMemVarSize(plain), 0);
#endif
}

// A host frees each frame's change map and has the next one made: large
// blocks of one size freed and asked for again, in turn. A freed block reads
// as no block, and what comes next is a new block as asked for (zero-filled
// or of undefined content), counted as any other.
TEST(HostBlocks, LargeBlocksFreedAndAskedForAgain) {
  const int32_t size = 1064 + 1920 * 1080;
  const int64_t live = plat::seam::LiveBlocks();
  plat::seam::SetPlainFill(true, 0x5A);
  const std::vector<uint8_t> filled(size_t(size), 0x5A), zeros(size_t(size), 0);
  MemVar first = tauAllocMemVar(size, 1);
  ASSERT_NE(first, 0u);
  std::memset(tauMemVarPtr(first), 7, size_t(size));
  tauFreeMemVar(first);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
  EXPECT_EQ(tauIsValidMemVar(first), 0);
  EXPECT_EQ(tauMemVarSize(first), 0);
  EXPECT_EQ(tauMemVarPtr(first), nullptr);

  MemVar plain = tauAllocMemVar(size, 1);
  ASSERT_NE(plain, 0u);
#if defined(_WIN32)
  EXPECT_EQ(plain, first);  // the same memory, warm
#endif
  EXPECT_EQ(tauMemVarSize(plain), size);
  EXPECT_EQ(std::memcmp(tauMemVarPtr(plain), filled.data(), filled.size()), 0);
  std::memset(tauMemVarPtr(plain), 7, size_t(size));
  tauFreeMemVar(plain);
  MemVar zeroed = tauAllocMemVar(size, 0);
  ASSERT_NE(zeroed, 0u);
  EXPECT_EQ(std::memcmp(tauMemVarPtr(zeroed), zeros.data(), zeros.size()), 0);
  tauFreeMemVar(zeroed);

  plat::seam::FailAllocation(1);  // a kept block is no way around a failure
  EXPECT_EQ(tauAllocMemVar(size, 1), 0u);

  // More blocks than are ever kept, of a few sizes, all live at once: each
  // is a block of its own, and all of them go.
  std::vector<MemVar> held;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 12; ++i) {
      const int32_t n = size + (i % 3) * 4096;
      MemVar h = tauAllocMemVar(n, int16_t(i % 2));
      ASSERT_NE(h, 0u);
      ASSERT_EQ(tauMemVarSize(h), n);
      std::memset(tauMemVarPtr(h), i, size_t(n));
      held.push_back(h);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t*>(tauMemVarPtr(held[i]))[size - 1], uint8_t(i)) << i;
      for (size_t j = 0; j < i; ++j) ASSERT_NE(held[i], held[j]);
    }
    for (MemVar h : held) tauFreeMemVar(h);
    held.clear();
    EXPECT_EQ(plat::seam::LiveBlocks(), live);
  }
}

TEST(HostBlocks, AllocationFailureGivesHandleZero) {
  plat::seam::FailAllocation(1);
  EXPECT_EQ(tauAllocMemVar(8, 0), 0u);
}

TEST(HostBlocks, CopyAndCompare) {
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
  EXPECT_EQ(tauMemCopy(dst, 2, src, 1, 3), dst + 2);
  const uint8_t want[8] = {0, 0, 2, 3, 4, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dst, want, 8), 0);
  EXPECT_EQ(tauCopyVar(dst, src, 8), dst);
  EXPECT_EQ(std::memcmp(dst, src, 8), 0);
  EXPECT_EQ(tauMemCopy(dst, 0, src, 0, -4), dst);  // nothing copied
  uint8_t over[6] = {1, 2, 3, 4, 5, 6};
  tauMemCopy(over, 1, over, 0, 4);  // overlapping ranges copy as through a temporary
  const uint8_t shifted[6] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(std::memcmp(over, shifted, 6), 0);

  uint8_t a[3] = {1, 0x80, 3}, b[3] = {1, 0x7F, 9};
  EXPECT_GT(tauCompareMemVars(a, b, 3), 0);  // bytes compare unsigned
  EXPECT_LT(tauCompareMemVars(b, a, 3), 0);
  EXPECT_EQ(tauCompareMemVars(a, b, 1), 0);
  EXPECT_EQ(tauCompareMemVars(a, b, 0), 0);
  EXPECT_EQ(tauCompareMemVars(a, b, -1), 0);
}

TEST(HostBlocks, ConstantsAndPassThrough) {
  EXPECT_EQ(tauVarPtr(0x12345678u), 0x12345678u);
  EXPECT_EQ(tauMemFreeSpace(), 1048576);
  EXPECT_EQ(tauMemVarToBstr(1, 2), 0);
}

TEST(HostBlocks, StringVariableHandsItsBlockOver) {
  // A counted string: 4-byte length, characters, 2-byte terminator.
  alignas(4) uint8_t bstr[4 + 6 + 2] = {6, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0};
  uintptr_t var = reinterpret_cast<uintptr_t>(bstr + 4);
  uintptr_t block = tauBStrHandle(&var);
  EXPECT_EQ(var, 0u);
#if defined(_WIN32)
  EXPECT_EQ(block, reinterpret_cast<uintptr_t>(bstr));
#else
  EXPECT_EQ(tauMemVarPtr(MemVar(block)), bstr);
  EXPECT_EQ(tauMemVarSize(MemVar(block)), 12);
  tauFreeMemVar(MemVar(block));  // only forgotten: the memory is the string's
  EXPECT_EQ(bstr[4], 'a');
#endif
  uintptr_t emptyVar = 0;
  EXPECT_EQ(tauBStrHandle(&emptyVar), 0u);
}

TEST(HostBlocks, ValidBufferTellsWritableMemory) {
  std::vector<uint8_t> heap(64);
  EXPECT_EQ(tauIsValidBuffer(heap.data(), 64), -1);
  MemVar h = tauAllocMemVar(32, 0);
  EXPECT_EQ(tauIsValidBuffer(tauMemVarPtr(h), 32), -1);
  tauFreeMemVar(h);
  EXPECT_EQ(tauIsValidBuffer(nullptr, 4), 0);
  static const char kText[] = "read-only text";
  EXPECT_EQ(tauIsValidBuffer(const_cast<char*>(kText), sizeof kText), 0);
}
}  // namespace
