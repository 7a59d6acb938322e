// The LZW block codec: one block of at most 32767 bytes to a coded block and
// back, working only inside the process-wide workspace.
//
// Coded block: a 2-byte little-endian plain length, then batches of 256 codes
// packed least significant bit first at 9 to 13 bits by the batch's position
// within its reset period of 31 batches.
#pragma once

#include <cstdint>

#include "frame/workspace.h"

namespace zr {
// Encodes the first length bytes of ws->PlainBuffer into ws->CodedBuffer.
// Returns the coded length (header included), -1 for a length of 2 or less
// (or no workspace), -14 when the coded block would be longer than the block.
int16_t zr_PushFast32(CodecWorkspace* ws, int16_t length);

// Decodes the coded block in ws->CodedBuffer into destination (or
// ws->PlainBuffer when it is null), exactly plainLength bytes. Shows the
// decoder's message box on a destination that is not writable or a stream
// that cannot be decoded. Returns plainLength.
int16_t zr_PullFast32(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination);
}  // namespace zr
