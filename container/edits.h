// Positioned edits of segment 1: write at a position, insert, delete, set
// the size. A plain segment is edited in the image; a compressed one is read
// whole, changed in a work buffer and stored anew. Every edit keeps the
// segment's mode. Content that an edit adds without writing it (the gap a
// write or an insert beyond the end leaves, the tail a growing size adds)
// reads as zero bytes.
//
// Like the whole-content operations, an edit that fails leaves the container
// as it was.
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// Writes length bytes at position, growing the content to position + length
// when that is longer; stamps the container (also for length <= 0).
// 0; 122; 124; 129 (block size outside 1 .. 32767); 130 (negative position,
// or an end beyond 2^31 - 1); 134 (no segment 1); and ReadSegData's.
StatusCode WriteSeg1Data(SiloRecord* rec, const uint8_t* source, int32_t length, int32_t position);
// Sets segment 1's content size. Size 0 keeps the stored bytes and the mode.
// A plain segment is not stamped; a compressed one is stored anew.
// 0; 122; 124; 129 (negative size, or a block size outside 1 .. 32767); 134.
StatusCode ResizeSegData(SiloRecord* rec, int32_t size);

// The exports' operations: host ranges are an address and a signed offset.
StatusCode WriteData(SiloRecord* rec, int16_t seg, const void* source, int32_t sourceOffset, int32_t length,
                     int32_t position);
StatusCode InsertData(SiloRecord* rec, const void* source, int32_t sourceOffset, int32_t length, int16_t seg,
                      int32_t position);
StatusCode DeleteData(SiloRecord* rec, int32_t position, int32_t length);
StatusCode SetDataSize(SiloRecord* rec, int16_t seg, int32_t size);
}  // namespace zr
