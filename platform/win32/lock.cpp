// The library lock on win32: a critical section (recursive by nature), set up
// by the first caller. The DLL has no thread runtime, so the one-time set-up
// is done with an interlocked flag; the section lives as long as the process.
#include <windows.h>

#include "platform/lock_raw.h"

namespace plat::raw {
namespace {
CRITICAL_SECTION section;
volatile LONG state = 0;  // 0 untouched, 1 being set up, 2 ready

void Ready() {
  if (InterlockedCompareExchange(&state, 2, 2) == 2) return;
  if (InterlockedCompareExchange(&state, 1, 0) == 0) {
    InitializeCriticalSection(&section);
    InterlockedExchange(&state, 2);
    return;
  }
  while (InterlockedCompareExchange(&state, 2, 2) != 2) Sleep(0);
}
}  // namespace
void Lock() {
  Ready();
  EnterCriticalSection(&section);
}
void Unlock() { LeaveCriticalSection(&section); }
uintptr_t ThisThread() { return uintptr_t(GetCurrentThreadId()); }
}  // namespace plat::raw
