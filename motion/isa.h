// The one dispatch point of the motion kernels: which vector instruction set
// they run on. SSE2 is what every CPU of the host has; SSE4.1, AVX2 and the
// 512-bit set are used only when the CPU (and the OS, for the wider
// registers) reports them. The 512-bit level has an index kernel of its own
// and merges as AVX2 does. The scalar kernels stay for other CPUs and as a
// check in the tests.
#pragma once

namespace zr {
enum class Isa : int { kScalar = 0, kSse2 = 1, kSse41 = 2, kAvx2 = 3, kAvx512 = 4 };

// The widest set this CPU allows, among those built (scalar off x86).
Isa CpuIsa();
// The set the kernels use: CpuIsa() unless a test asked for less.
Isa ActiveIsa();
// Tests: make the kernels use isa, or CpuIsa() when the CPU lacks isa.
// Returns the set now in use.
Isa UseIsaForTests(Isa isa);
const char* IsaName(Isa isa);
}  // namespace zr
