// Memory-block exports.
#include "frame/hostblocks.h"
#include "frame/lock.h"
#include "zarvo2/memblocks.h"

using namespace zr;

extern "C" {
MemVar ZRV2_API tauAllocMemVar(int32_t size, int16_t plain) {
  const ExportLock lock;
  return TauAlloc(size, plain);
}
int32_t ZRV2_API tauFreeMemVar(MemVar handle) {
  const ExportLock lock;
  return TauFree(handle);
}
int16_t ZRV2_API tauIsValidBuffer(void* address, int32_t length) {
  const ExportLock lock;
  return TauIsValidBuffer(address, length);
}
int16_t ZRV2_API tauIsValidMemVar(MemVar handle) {
  const ExportLock lock;
  return TauIsValidMemVar(handle);
}
// The lock protects only the lookup. Once the address is returned, the caller must keep the block
// from being freed or resized while using it.
void* ZRV2_API tauMemVarPtr(MemVar handle) {
  const ExportLock lock;
  return TauMemVarPtr(handle);
}
int32_t ZRV2_API tauMemVarSize(MemVar handle) {
  const ExportLock lock;
  return TauMemVarSize(handle);
}
void* ZRV2_API tauMemCopy(void* destination, int32_t destinationOffset, const void* source,
                          int32_t sourceOffset, int32_t count) {
  const ExportLock lock;
  return TauMemCopy(destination, destinationOffset, source, sourceOffset, count);
}
// The same copy as tauMemCopy with both offsets 0, so a change to TauMemCopy affects both exports.
void* ZRV2_API tauCopyVar(void* destination, const void* source, int32_t count) {
  const ExportLock lock;
  return TauMemCopy(destination, 0, source, 0, count);
}
// The 16-bit length limits one call to 32767; longer comparisons have to be split by the caller.
int16_t ZRV2_API tauCompareMemVars(const void* a, const void* b, int16_t length) {
  const ExportLock lock;
  return TauCompare(a, b, length);
}
// Hands its argument back unchanged, so a caller that passes an address gets it as a number. It
// touches no shared state and takes no lock.
uintptr_t ZRV2_API tauVarPtr(uintptr_t value) { return value; }
uintptr_t ZRV2_API tauBStrHandle(uintptr_t* stringVariable) {
  const ExportLock lock;
  return TauBStrHandle(stringVariable);
}
int32_t ZRV2_API tauMemVarToBstr(int32_t, int32_t) { return 0; }
// A constant, 1024 * 1024, however much memory is in use.
int32_t ZRV2_API tauMemFreeSpace(void) { return 1048576; }
}
