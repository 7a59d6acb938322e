/*
 * Obtains and frees the engine's three buffers as a unit: if one cannot be had, those already
 * obtained are given back.
 */
#include "frame/workspace.h"

#include "frame/blocks.h"

namespace zr {
StatusCode zr_InitWorkspace(CodecWorkspace* ws, int16_t capacity) {
  ws->Capacity = capacity;
  // Cleared before the first allocation, because zr_FreeWorkspace reads all three pairs even when
  // an early one fails.
  ws->CodedHandle = ws->TableHandle = ws->PlainHandle = 0;
  ws->CodedBuffer = ws->TableArea = ws->PlainBuffer = nullptr;
  ws->CodedBuffer = AllocZeroed(kCodedBufferSize, &ws->CodedHandle);
  if (ws->CodedBuffer) ws->TableArea = AllocZeroed(kTableAreaSize, &ws->TableHandle);
  if (ws->TableArea) ws->PlainBuffer = AllocZeroed(kPlainBufferSize, &ws->PlainHandle);
  // Each allocation runs only if the one before succeeded, so a null here covers a failure of any
  // of the three.
  if (!ws->PlainBuffer) {
    zr_FreeWorkspace(ws);
    return ST_NO_MEMORY;
  }
  return ST_OK;
}

namespace {
void Release(MemVar* handle, uint8_t** address) {
  if (*handle == 0) return;
  // Only a handle that still leads to the recorded block is ours to free.
  if (LockBlock(*handle) == *address) {
    // This also zeroes the handle, which makes a second release return early.
    FreeBlock(handle);
    *address = nullptr;
  }
}
}  // namespace

void zr_FreeWorkspace(CodecWorkspace* ws) {
  Release(&ws->CodedHandle, &ws->CodedBuffer);
  Release(&ws->TableHandle, &ws->TableArea);
  Release(&ws->PlainHandle, &ws->PlainBuffer);
  ws->Capacity = 0;
}
}  // namespace zr
