// The compression engine's one process-wide workspace.
#pragma once

#include <cstdint>

#include "zarvo2/types.h"

namespace zr {
constexpr uint32_t kCodedBufferSize = 33512;  // a coded block plus one batch of read-ahead
constexpr uint32_t kTableAreaSize = 60000;    // the coder's dictionary and working state
constexpr uint32_t kPlainBufferSize = 33512;  // one plain block

struct CodecWorkspace {
  int16_t Capacity;  // recorded only
  MemVar CodedHandle;
  uint8_t* CodedBuffer;
  MemVar TableHandle;
  uint8_t* TableArea;
  MemVar PlainHandle;
  uint8_t* PlainBuffer;
};

// Obtains the three buffers (zero-filled). 0, or 124 with nothing held.
StatusCode zr_InitWorkspace(CodecWorkspace* ws, int16_t capacity);
// Frees the buffers still held; releasing a released workspace does nothing.
void zr_FreeWorkspace(CodecWorkspace* ws);
// True while all three buffers are held.
inline bool WorkspaceReady(const CodecWorkspace* ws) {
  return ws && ws->CodedBuffer && ws->TableArea && ws->PlainBuffer;
}
}  // namespace zr
