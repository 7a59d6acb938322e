// The calls through which the block store reaches the codec: a block in the
// workspace's buffers coded or decoded, with the decoder's message boxes.
#pragma once

#include <cstdint>

#include "codec/codec.h"

namespace zr {
// Encodes the first length bytes of ws->PlainBuffer into ws->CodedBuffer.
// Returns the coded length (header included), kPushTooShort for a length of 2
// or less (or no workspace), kPushLonger when the coded block would be longer
// than the block.
int16_t zr_PushFast32(CodecWorkspace* ws, int16_t length);

// Decodes the coded block in ws->CodedBuffer into destination (or
// ws->PlainBuffer when it is null), exactly plainLength bytes. Shows the
// decoder's message box on a destination that is not writable or a stream
// that cannot be decoded. Returns plainLength.
int16_t zr_PullFast32(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination);

// zr_PullFast32 with the outcome: the same work and the same message boxes,
// but returns 0 on success or one of the kPull* / kLzw* codes below, so that a
// reader can report a block it could not decode.
int32_t zr_PullChecked(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination);

// zr_PullChecked for a destination its caller has already found writable over
// plainLength bytes (a whole content tested once, not once per block): the
// same outcome and message boxes, without testing it again.
int32_t zr_PullTested(CodecWorkspace* ws, int16_t plainLength, uint8_t* destination);

// zr_PullChecked's own results.
constexpr int32_t kPullBadWritePointer = 4;  // destination not writable: nothing decoded
constexpr int32_t kPullNoWorkspace = 5;      // no workspace: nothing touched
}  // namespace zr
