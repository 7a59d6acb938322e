// Worker threads on POSIX: pthreads, one per job (a start is cheap here, and
// a thread parked in a shared object that is unloaded would run unmapped
// code), and the processors of the affinity mask.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/seams.h"

namespace plat {
namespace {
void* Trampoline(void* job) {
  auto* j = static_cast<ThreadJob*>(job);
  j->run(j);
  seam::detail::NoteThreadEnded();
  return nullptr;
}
}  // namespace

unsigned ProcessorCount() {
  unsigned n = 0;
  if (seam::detail::ProcessorOverride(&n)) return n;
  // The affinity mask, so that a process confined to some processors uses no
  // more threads than it may run at once.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
  if (n == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    n = online > 0 ? unsigned(online) : 1;
  }
  return n;
}

ThreadHandle StartThread(ThreadJob* job) {
  if (seam::detail::ShouldFailThreadStart()) return 0;
  pthread_t t;
  if (pthread_create(&t, nullptr, Trampoline, job) != 0) return 0;
  seam::detail::NoteThreadCreated();
  seam::detail::NoteThreadStarted();
  static_assert(sizeof(pthread_t) <= sizeof(ThreadHandle));
  // pthread_t is an address on the systems we build for, never 0.
  return ThreadHandle(t);
}

void JoinThread(ThreadHandle thread) {
  if (thread) pthread_join(pthread_t(thread), nullptr);
}
}  // namespace plat
