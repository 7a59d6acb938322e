// Segment content: storing and reading segment 1 in either storage mode, and
// replacing segment 0. These are the entry points the other container
// operations go through.
//
// Every change is computed first and committed only once nothing can fail any
// more: an operation that returns a status other than 0 leaves the image and
// the descriptors as they were. Growth builds a new image block; an image
// that gets no longer is changed in place (and its block shrunk).
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// Replaces the whole content of segment 1 (compressed when compress) and
// stamps the container. 0; 1 when emptying it and the block cannot be shrunk;
// 122 for an image that does not hold what its prefix says; 124; 129 for a
// negative size or a block size outside 1 .. 32767; 134 without segment 1.
StatusCode StoreSegData(SiloRecord* rec, const uint8_t* source, int32_t size, bool compress);
// Copies length bytes of segment 1 from content position offset to dest.
// 0; 122 (image or block table not valid, a block that does not decode);
// 124 (compressed, without a workspace); 130 (a negative offset or length,
// or a range outside the content); 131 (dest not writable); 134.
StatusCode ReadSegData(SiloRecord* rec, int32_t offset, int32_t length, uint8_t* dest);
// Replaces the whole content of segment 0 and stamps the container. 0; 1
// when emptying it and the block cannot be shrunk; 122; 124; 129 (negative
// size, or a block size that cannot size a table); 133 (the image holds no
// segment 1 to move: load mode 1 or 2); 134 (no segment 0).
StatusCode ReplaceSeg0Data(SiloRecord* rec, const uint8_t* source, int32_t size);
// Writes segment 1's plain block table behind its content (nothing while it
// is empty or when the table would not fit its stored bytes).
void WriteBlockTable(SiloRecord* rec);
// Switches segment 1 to compressed (on) or plain storage by storing its
// content anew; an empty plain segment stays plain. Statuses of FetchSegData
// and StoreSegData.
StatusCode SetSegCompression(SiloRecord* rec, bool on);
// The whole content of segment 1 in a new plain block (the caller's).
// 0; 122; 124; 134. On failure *block and *size are 0.
StatusCode FetchSegData(SiloRecord* rec, MemVar* block, int32_t* size);
// The whole content of segment 1 into dest (ContentSize bytes).
StatusCode CopySegData(SiloRecord* rec, uint8_t* dest);

// The exports' operations: host ranges are an address and a signed offset.
StatusCode ReadData(SiloRecord* rec, int16_t seg, int32_t offset, int32_t length, void* dest, int32_t destOffset);
StatusCode ReplaceData(SiloRecord* rec, const void* source, int32_t size, int16_t seg, bool compress);
StatusCode SetDataCprs(SiloRecord* rec, int16_t seg, bool on);
}  // namespace zr
