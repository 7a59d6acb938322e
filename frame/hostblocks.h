// Memory-block operations for the host (the tau* family).
#pragma once

#include <cstdint>

#include "zarvo2/types.h"

namespace zr {
// A plain of 0 gives zero-filled content, any other value undefined content.
MemVar TauAlloc(int32_t size, int16_t plain);
int32_t TauFree(MemVar handle);
int16_t TauIsValidBuffer(void* address, int32_t length);
int16_t TauIsValidMemVar(MemVar handle);
void* TauMemVarPtr(MemVar handle);
int32_t TauMemVarSize(MemVar handle);
void* TauMemCopy(void* dst, int32_t dstOffset, const void* src, int32_t srcOffset, int32_t count);
int16_t TauCompare(const void* a, const void* b, int16_t length);
// Zeroes the variable and adopts its block, which starts 4 bytes before the characters: a stored
// length of 10 makes 16 bytes.
uintptr_t TauBStrHandle(uintptr_t* variable);
}  // namespace zr
