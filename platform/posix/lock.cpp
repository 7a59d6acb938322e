// The library lock on POSIX: a recursive mutex, ready from load.
#include <pthread.h>

#include "platform/lock_raw.h"

namespace plat::raw {
namespace {
pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}
void Lock() { pthread_mutex_lock(&mutex); }
void Unlock() { pthread_mutex_unlock(&mutex); }
uintptr_t ThisThread() {
  // pthread_t is an address on the systems we build for; 0 is no thread.
  static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));
  return uintptr_t(pthread_self());
}
}  // namespace plat::raw
