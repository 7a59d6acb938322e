// Every export holds the library lock for its whole call, so that calls from
// several threads take turns and give what the same calls one after the
// other give. The container frame takes it itself; the other exports take
// it first thing.
#pragma once

#include "platform/platform.h"

namespace zr {
class ExportLock {
 public:
  ExportLock() { plat::LockLibrary(); }
  ~ExportLock() { plat::UnlockLibrary(); }
  ExportLock(const ExportLock&) = delete;
  ExportLock& operator=(const ExportLock&) = delete;
};
}  // namespace zr
