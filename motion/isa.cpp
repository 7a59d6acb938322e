#include "motion/isa.h"

#include <atomic>

namespace zr {
namespace {
Isa Detect() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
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
  }
  return "?";
}
}  // namespace zr
