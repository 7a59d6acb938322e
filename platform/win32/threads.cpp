// Worker threads on win32: CreateThread itself, since the DLL links no thread
// runtime; the processor count from the process's affinity mask.
//
// A thread start costs a good deal on some systems (a millisecond and more
// under an emulating layer), so a worker does not end with its job: it parks
// in one of a few slots and takes the next job handed to it, and only after
// it has waited a while for one does it leave. A parked worker holds a
// reference on the module its code lies in, taken before its thread starts,
// and leaves through FreeLibraryAndExitThread: a host that frees the library
// while workers are parked only drops its own reference, and the last worker
// to leave unloads it, never returning into the unmapped code. Nothing here
// waits under the loader lock: the library's detach runs only once no worker
// holds the module (or at process exit, when the system has ended them).
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
// A worker needs little stack; only address space is reserved, which a 32-bit
// host may be short of.
constexpr SIZE_T kWorkerStack = 256 * 1024;
// More than a store uses at once; a start that finds every slot taken gets a
// thread of its own that ends with its job.
constexpr int kSlots = 16;
// How long a parked worker waits for its next job before it leaves.
constexpr uint32_t kIdleMilliseconds = 2000;

enum State : LONG {
  kEmpty,     // no thread
  kStarting,  // a starter is setting the slot up
  kBusy,      // running a job
  kJoining,   // running a job, and its starter waits on `done`
  kDone,      // the job has returned; not yet joined
  kIdle,      // parked, waiting on `wake`
  kLeaving,   // the thread is on its way out
};

struct Slot {
  std::atomic<LONG> state{kEmpty};
  HANDLE wake = nullptr;  // auto-reset: a job has been handed over
  HANDLE done = nullptr;  // auto-reset: the job has returned and a joiner waits
  HMODULE module = nullptr;
  ThreadJob* job = nullptr;
};
constinit Slot g_slots[kSlots];

// Handles of pooled workers are their slot's address with the low bit set;
// the system's handles are multiples of four.
ThreadHandle PoolHandle(Slot* s) { return ThreadHandle(s) | 1; }
Slot* SlotOf(ThreadHandle h) { return (h & 1) ? reinterpret_cast<Slot*>(h & ~ThreadHandle(1)) : nullptr; }

void Leave(Slot* s) {
  const HMODULE module = s->module;
  CloseHandle(s->wake);
  CloseHandle(s->done);
  s->wake = s->done = nullptr;
  s->module = nullptr;
  seam::detail::NoteThreadEnded();
  s->state.store(kEmpty, std::memory_order_release);
  // The reference taken for this thread goes with it; the call does not
  // return, so no code of the module runs after the module may be gone.
  FreeLibraryAndExitThread(module, 0);
}

DWORD WINAPI PooledWorker(LPVOID slot) {
  Slot* s = static_cast<Slot*>(slot);
  for (;;) {
    s->job->run(s->job);
    if (s->state.exchange(kDone, std::memory_order_acq_rel) == kJoining) SetEvent(s->done);
    for (;;) {
      const DWORD r = WaitForSingleObject(s->wake, seam::detail::WorkerIdleMilliseconds(kIdleMilliseconds));
      if (r == WAIT_OBJECT_0) break;
      // Only a parked worker leaves: one whose job is not yet joined, or
      // that a starter has just claimed, waits on.
      LONG idle = kIdle;
      if (s->state.compare_exchange_strong(idle, kLeaving, std::memory_order_acq_rel)) Leave(s);
    }
  }
}

DWORD WINAPI OneShotWorker(LPVOID job) {
  auto* j = static_cast<ThreadJob*>(job);
  j->run(j);
  seam::detail::NoteThreadEnded();
  return 0;
}

// Hands the job to a parked worker: its slot, or nullptr when none is parked.
// The slot is marked busy before the job is handed over, so that a worker
// just giving up waiting stays for it.
Slot* Wake(ThreadJob* job) {
  for (Slot& s : g_slots) {
    LONG idle = kIdle;
    if (!s.state.compare_exchange_strong(idle, kBusy, std::memory_order_acq_rel)) continue;
    s.job = job;
    SetEvent(s.wake);
    return &s;
  }
  return nullptr;
}

// Starts a pooled worker in an empty slot: 1 started, 0 failed, -1 no slot.
int StartPooled(ThreadJob* job, Slot** out) {
  for (Slot& s : g_slots) {
    LONG empty = kEmpty;
    if (!s.state.compare_exchange_strong(empty, kStarting, std::memory_order_acq_rel)) continue;
    s.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.job = job;
    HANDLE thread = nullptr;
    if (s.wake && s.done &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PooledWorker),
                           &s.module)) {
      s.state.store(kBusy, std::memory_order_release);
      thread = CreateThread(nullptr, kWorkerStack, PooledWorker, &s, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (!thread) FreeLibrary(s.module);
    }
    if (!thread) {
      if (s.wake) CloseHandle(s.wake);
      if (s.done) CloseHandle(s.done);
      s.wake = s.done = nullptr;
      s.module = nullptr;
      s.state.store(kEmpty, std::memory_order_release);
      return 0;
    }
    CloseHandle(thread);  // the slot's events are all a starter needs
    *out = &s;
    return 1;
  }
  return -1;
}
}  // namespace

unsigned ProcessorCount() {
  unsigned n = 0;
  if (seam::detail::ProcessorOverride(&n)) return n;
  // The process's affinity mask, so that a process confined to some
  // processors uses no more threads than it may run at once.
  DWORD_PTR mine = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system))
    for (; mine; mine &= mine - 1) ++n;
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = info.dwNumberOfProcessors > 0 ? unsigned(info.dwNumberOfProcessors) : 1;
  }
  return n;
}

ThreadHandle StartThread(ThreadJob* job) {
  if (seam::detail::ShouldFailThreadStart()) return 0;
  Slot* s = Wake(job);
  if (!s) {
    const int r = StartPooled(job, &s);
    if (r == 0) return 0;
    if (r < 0) {
      HANDLE h =
          CreateThread(nullptr, kWorkerStack, OneShotWorker, job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
      if (!h) return 0;
      seam::detail::NoteThreadCreated();
      seam::detail::NoteThreadStarted();
      return ThreadHandle(h);
    }
    seam::detail::NoteThreadCreated();
  }
  seam::detail::NoteThreadStarted();
  return PoolHandle(s);
}

void JoinThread(ThreadHandle thread) {
  if (!thread) return;
  Slot* s = SlotOf(thread);
  if (!s) {
    WaitForSingleObject(HANDLE(thread), INFINITE);
    CloseHandle(HANDLE(thread));
    return;
  }
  LONG busy = kBusy;
  if (s->state.compare_exchange_strong(busy, kJoining, std::memory_order_acq_rel))
    WaitForSingleObject(s->done, INFINITE);
  // The job has returned (the state is kDone): the worker is parked from now.
  s->state.store(kIdle, std::memory_order_release);
}
}  // namespace plat
