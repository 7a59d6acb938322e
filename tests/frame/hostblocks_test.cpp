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
