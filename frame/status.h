// The status codes live in one table (zarvo2/types.h); this gives their names.
#pragma once

#include "zarvo2/types.h"

namespace zr {
// "ST_ACCESS_DENIED" for 132; "?" for a value that is no status code.
const char* StatusName(int code);
const char* StatusText(int code);
}  // namespace zr
