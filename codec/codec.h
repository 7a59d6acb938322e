// The LZW block codec: one block of at most 32767 bytes to a coded block and
// back, working only inside the process-wide workspace.
//
// Coded block: a 2-byte little-endian plain length, then batches of 256 codes
// packed least significant bit first at 9 to 13 bits by the batch's position
// within its reset period of 31 batches. Codes 0..255 are single bytes, codes
// 256..8191 dictionary entries; the dictionary starts again after every 7936
// codes. There is no end code: the reader is told the plain length.
#pragma once

#include <cstdint>

#include "frame/workspace.h"

namespace zr {
// What the encoder answers in place of a coded length.
enum : int16_t {
  kPushTooShort = -1,  // nothing to code: too short a block, or no workspace
  kPushLonger = -14,   // the coded block would be longer than the block
};

// ---- the calls the block store uses -----------------------------------------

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

// ---- the codec proper ----------------------------------------------------------

// LzwDecode results (0 is success).
constexpr int32_t kLzwBadCode = 1;    // a code at or above the next free code
constexpr int32_t kLzwInputEnd = 2;   // the stream needs bytes beyond the coded input
constexpr int32_t kLzwBadOutput = 3;  // the output overlaps the tables or the input: nothing decoded
// zr_PullChecked's own results.
constexpr int32_t kPullBadWritePointer = 4;  // destination not writable: nothing decoded
constexpr int32_t kPullNoWorkspace = 5;      // no workspace: nothing touched

// Space LzwEncode may write: the block plus one batch it abandons, rounded up.
constexpr int32_t LzwEncodeRoom(int32_t length) { return length + 2 + 416 + 4; }
// Space of the table area that the codec uses (both directions).
constexpr uint32_t kLzwTableBytes = 56580;
static_assert(kLzwTableBytes <= kTableAreaSize, "the codec's tables must fit the workspace");

// Encodes length bytes of input into output, using tableArea (kLzwTableBytes,
// its content need not be prepared) for the dictionary. output must hold
// LzwEncodeRoom(length) bytes. Returns the coded length, header included,
// kPushLonger as soon as that length passes the block's length, kPushTooShort
// for a length below 1.
int32_t LzwEncode(uint8_t* tableArea, const uint8_t* input, int32_t length, uint8_t* output);

// Decodes the coded block at coded (codedSize bytes available there, the
// 2-byte header included; the header itself is not read) into exactly
// plainLength bytes at output. Reads nothing at or beyond coded + codedSize,
// writes nothing outside [output, output + plainLength) and tableArea
// (kLzwTableBytes). Returns 0, or kLzwBadCode / kLzwInputEnd for a stream that
// cannot be decoded (the output then holds what was decoded before the fault,
// and possibly more bytes of no meaning up to plainLength). An output that
// overlaps the table area or the coded input is refused with kLzwBadOutput.
// A plainLength of 0 or less decodes nothing and returns 0.
int32_t LzwDecode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                  int32_t plainLength);
}  // namespace zr
