// Worker threads on win32: CreateThread itself, since the DLL links no thread
// runtime; the processor count from GetSystemInfo.
#include <windows.h>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
DWORD WINAPI Trampoline(LPVOID job) {
  auto* j = static_cast<ThreadJob*>(job);
  j->run(j);
  return 0;
}
// A worker needs little stack; only address space is reserved, which a 32-bit
// host may be short of.
constexpr SIZE_T kWorkerStack = 256 * 1024;
}  // namespace

unsigned ProcessorCount() {
  unsigned n = 0;
  if (seam::detail::ProcessorOverride(&n)) return n;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
}

ThreadHandle StartThread(ThreadJob* job) {
  if (seam::detail::ShouldFailThreadStart()) return 0;
  HANDLE h = CreateThread(nullptr, kWorkerStack, Trampoline, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) return 0;
  seam::detail::NoteThreadStarted();
  return ThreadHandle(h);
}

void JoinThread(ThreadHandle thread) {
  if (!thread) return;
  WaitForSingleObject(HANDLE(thread), INFINITE);
  CloseHandle(HANDLE(thread));
}
}  // namespace plat
