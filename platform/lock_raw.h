// What each half gives the library lock: a recursive lock of the platform's
// own, usable from the first call without set-up, and the calling thread's
// id (never 0).
#pragma once

#include <cstdint>

namespace plat::raw {
void Lock();
void Unlock();
uintptr_t ThisThread();
}  // namespace plat::raw
