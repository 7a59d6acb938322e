// The DLL is built with SSE2, whose stack slots want 16-byte alignment, while
// a host built for the plain 32-bit Windows convention calls with a stack
// aligned to 4 bytes only. Here the exports that do the most work run from
// such a stack: storing compressed content, reading it back, and the merge
// and index of the motion scan.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/frames.h"
#include "support/loader.h"

#if defined(__i386__) && defined(_WIN32)
namespace {
// Calls the stdcall function fn with n 32-bit arguments, the stack pointer
// `shift` bytes off 16-byte alignment at the call.
uint32_t CallOffAlignment(const void* fn, const std::vector<uint32_t>& args, uint32_t shift) {
  const uint32_t n = uint32_t(args.size());
  uint32_t adjust = (shift + 16 - (4 * n) % 16) % 16;
  uint32_t count = n;
  uint32_t result;
  asm volatile(
      "mov %%esp, %%edi\n\t"
      "and $-16, %%esp\n\t"
      "sub %%edx, %%esp\n\t"
      "1:\n\t"
      "test %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "dec %%ecx\n\t"
      "pushl (%%ebx,%%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%esi\n\t"
      "mov %%edi, %%esp\n\t"
      : "=a"(result), "+c"(count), "+d"(adjust)
      : "S"(fn), "b"(args.data())
      : "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
  return result;
}

template <typename F>
const void* Fn(F f) {
  return reinterpret_cast<const void*>(f);
}
uint32_t Arg(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

std::vector<uint8_t> Content(size_t n) {
  static const char kWords[] = "camera motion frame night door yard gate light ";
  std::vector<uint8_t> b(n);
  uint32_t s = 7;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = (s >> 28) == 0 ? uint8_t(s >> 16) : uint8_t(kWords[i % (sizeof kWords - 1)]);
  }
  return b;
}

TEST(BlackBoxStack, ExportsRunOnAStackAlignedTo4Bytes) {
  const std::vector<uint8_t> content = Content(100000);
  for (uint32_t shift : {4u, 8u, 12u}) {
    SCOPED_TRACE(shift);
    SiloId id = 0;
    ASSERT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_CreateSilo)), {Arg("cam"), 0, 0, 2, Arg(&id)}, shift)), ST_OK);
    EXPECT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_ReplaceData)),
                                       {uint32_t(id), 0, Arg(content.data()), uint32_t(content.size()), 1, 1}, shift)),
              ST_OK);
    std::vector<uint8_t> back(content.size());
    EXPECT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_ReadData)),
                                       {uint32_t(id), 0, 1, 0, uint32_t(back.size()), Arg(back.data()), 0}, shift)),
              ST_OK);
    EXPECT_EQ(back, content);
    // A range that starts and ends inside compressed blocks.
    std::vector<uint8_t> part(40000);
    EXPECT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_ReadData)),
                                       {uint32_t(id), 0, 1, 31000, uint32_t(part.size()), Arg(part.data()), 0}, shift)),
              ST_OK);
    EXPECT_EQ(0, std::memcmp(part.data(), content.data() + 31000, part.size()));
    EXPECT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_ReleaseSilo)), {uint32_t(id)}, shift)), ST_OK);
  }
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
}

TEST(BlackBoxStack, MotionScanOnAStackAlignedTo4Bytes) {
  // 40 x 9 grey frames; in B a block of 3 x 2 pixels is brighter in green.
  const int32_t w = 40, h = 9, row = (w * 24 + 31) / 32 * 4;
  auto frame = [&](bool object) {
    MemVar f = zrbb::GreyFrame(w, h);
    auto* p = static_cast<uint8_t*>(ZR(tauMemVarPtr)(f));
    if (object)
      for (int32_t y = 3; y <= 4; ++y)
        for (int32_t x = 20; x <= 22; ++x) p[40 + y * row + x * 3 + 1] = 0xF0;
    return f;
  };
  MemVar mask = 0;
  ASSERT_EQ(ZR(zrv2_MD4InitMask)(w, h, 0, &mask), 0);
  ASSERT_EQ(ZR(zrv2_MD4ApplyFrame)(mask, 1, 0, 10000, 0, 10000), 0);
  MemVar a = frame(false), b = frame(true);
  for (uint32_t shift : {4u, 8u, 12u}) {
    SCOPED_TRACE(shift);
    MD4Record r = zrbb::MergeRecord(a, b, mask, 10, 5);
    ASSERT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_MD4MergeDibs)), {Arg(&r)}, shift)), 0);
    EXPECT_EQ(r.CountBelow, 6u);
    EXPECT_EQ(r.CountWithin, 3u * w * h - 6);
    for (int n = 0; n < 10; ++n) r.Weights[n] = n;
    r.StopLimit = 1000000;
    ASSERT_EQ(int16_t(CallOffAlignment(Fn(ZR(zrv2_MD4MotionIndex)), {Arg(&r)}, shift)), 0);
    MD4Record again = r;
    ASSERT_EQ(ZR(zrv2_MD4MotionIndex)(&again), 0);
    EXPECT_EQ(r.Index, again.Index);
    EXPECT_GT(r.Index, 0);
    ZR(tauFreeMemVar)(r.ChangeMap);
  }
  ZR(tauFreeMemVar)(a);
  ZR(tauFreeMemVar)(b);
  ZR(tauFreeMemVar)(mask);
}
}  // namespace
#endif
