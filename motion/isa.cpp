#include "motion/isa.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zr {
namespace {
#if defined(__i386__) || defined(__x86_64__)
// Whether the OS saves the 512-bit registers and the mask registers on a
// switch (XCR0 bits 1, 2 and 5 to 7), which older systems do not, even on
// a CPU that has them.
bool OsSavesZmm() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0xE6) == 0xE6;
}
#endif

Isa Detect() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  // Every set the 512-bit index kernel is built for.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512vpopcntdq") &&
      __builtin_cpu_supports("avx512ifma") && OsSavesZmm())
    return Isa::kAvx512;
  // The compiler's check of AVX2 includes the OS's saving of its registers.
  if (__builtin_cpu_supports("avx2")) return Isa::kAvx2;
  if (__builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3")) return Isa::kSse41;
  if (__builtin_cpu_supports("sse2")) return Isa::kSse2;
#endif
  return Isa::kScalar;
}

constexpr int kUnset = -1;
std::atomic<int> g_active{kUnset};
}  // namespace

Isa CpuIsa() {
  static const Isa isa = Detect();
  return isa;
}

Isa ActiveIsa() {
  int isa = g_active.load(std::memory_order_relaxed);
  if (isa == kUnset) {
    isa = int(CpuIsa());
    g_active.store(isa, std::memory_order_relaxed);
  }
  return Isa(isa);
}

Isa UseIsaForTests(Isa isa) {
  if (int(isa) > int(CpuIsa()) || int(isa) < 0) isa = CpuIsa();
  g_active.store(int(isa), std::memory_order_relaxed);
  return isa;
}

const char* IsaName(Isa isa) {
  switch (isa) {
    case Isa::kScalar: return "scalar";
    case Isa::kSse2: return "SSE2";
    case Isa::kSse41: return "SSE4.1";
    case Isa::kAvx2: return "AVX2";
    case Isa::kAvx512: return "AVX-512";
  }
  return "?";
}
}  // namespace zr
