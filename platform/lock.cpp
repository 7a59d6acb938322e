// The library lock's bookkeeping, the same on both halves over their own
// recursive lock: who holds it, how deep, and the message boxes that wait
// for the holder to leave it.
#include <atomic>

#include "platform/lock_raw.h"
#include "platform/platform.h"

namespace plat {
namespace {
struct Pending {
  const char* text;
  const char* caption;
  uint32_t count;  // the same box this many times in a row
};
constexpr int kMaxPending = 16;

// The holder writes owner and reads it back; another thread reading it sees
// some other value than its own id, whichever. The rest changes only under
// the raw lock.
std::atomic<uintptr_t> owner{0};
unsigned depth = 0;
Pending pending[kMaxPending];
int pendingCount = 0;

bool HeldHere() { return owner.load(std::memory_order_relaxed) == raw::ThisThread(); }

// Takes the waiting boxes out, under the lock; shown after it is left.
int TakePending(Pending* out) {
  const int n = pendingCount;
  for (int i = 0; i < n; ++i) out[i] = pending[i];
  pendingCount = 0;
  return n;
}

void ShowPending(const Pending* boxes, int n) {
  for (int i = 0; i < n; ++i)
    for (uint32_t k = 0; k < boxes[i].count; ++k) ShowMessage(boxes[i].text, boxes[i].caption);
}
}  // namespace

void LockLibrary() {
  raw::Lock();
  if (depth++ == 0) owner.store(raw::ThisThread(), std::memory_order_relaxed);
}

void UnlockLibrary() {
  Pending boxes[kMaxPending];
  int n = 0;
  if (--depth == 0) {
    n = TakePending(boxes);
    owner.store(0, std::memory_order_relaxed);
  }
  raw::Unlock();
  ShowPending(boxes, n);
}

unsigned SuspendLibraryLock() {
  if (!HeldHere()) return 0;
  Pending boxes[kMaxPending];
  const int n = TakePending(boxes);
  const unsigned held = depth;
  depth = 0;
  owner.store(0, std::memory_order_relaxed);
  for (unsigned i = 0; i < held; ++i) raw::Unlock();
  ShowPending(boxes, n);
  return held;
}

void ResumeLibraryLock(unsigned held) {
  if (held == 0) return;
  for (unsigned i = 0; i < held; ++i) raw::Lock();
  depth = held;
  owner.store(raw::ThisThread(), std::memory_order_relaxed);
}

void ShowMessageUnlocked(const char* text, const char* caption) {
  if (!HeldHere()) {
    ShowMessage(text, caption);
    return;
  }
  Pending* last = pendingCount ? &pending[pendingCount - 1] : nullptr;
  if (last && last->text == text && last->caption == caption) {
    ++last->count;
  } else if (pendingCount < kMaxPending) {
    pending[pendingCount++] = Pending{text, caption, 1};
  } else {
    ++last->count;  // a long mixed run: the last box stands for the rest
  }
}
}  // namespace plat
