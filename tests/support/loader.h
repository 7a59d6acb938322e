// The black-box suite reaches the library only the way the host does: it
// loads the built file by name and looks each export up by its plain name.
// The public headers give the prototypes; nothing of them is linked.
#pragma once

#include "zarvo2/zarvo2.h"

namespace zrbb {
void* Symbol(const char* name);  // fails the test run when missing
const char* LibraryPath();
}  // namespace zrbb

// ZR(zrv2_CreateSilo)("cam", 0, 0, 2, &id)
#define ZR(name) (reinterpret_cast<decltype(&::name)>(::zrbb::Symbol(#name)))
