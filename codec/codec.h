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

// LzwDecode results (0 is success).
constexpr int32_t kLzwBadCode = 1;    // a code at or above the next free code
constexpr int32_t kLzwInputEnd = 2;   // the stream needs bytes beyond the coded input
constexpr int32_t kLzwBadOutput = 3;  // the output overlaps the tables or the input: nothing decoded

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

// Space of the area that LzwEncodePair uses for its two dictionaries.
constexpr uint32_t kLzwPairTableBytes = 2 * 173056;

// Codes two blocks at once, each exactly as LzwEncode codes it alone:
// results[0] for the block at inputA (into outputA), results[1] for the one
// at inputB (into outputB), each the coded length, kPushLonger or
// kPushTooShort; a block given up leaves the other to go on alone. pairArea
// holds kLzwPairTableBytes (its content need not be prepared); each output
// must hold LzwEncodeRoom of its length.
void LzwEncodePair(uint8_t* pairArea, const uint8_t* inputA, int32_t lengthA, uint8_t* outputA,
                   const uint8_t* inputB, int32_t lengthB, uint8_t* outputB, int32_t results[2]);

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
