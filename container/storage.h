// Segment content: storing and reading segment 1 in either storage mode, and
// replacing segment 0. These are the entry points the other container
// operations go through.
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// Replaces the whole content of segment 1 (compressed when compress).
StatusCode StoreSegData(SiloRecord* rec, const uint8_t* source, int32_t size, bool compress);
// Copies length bytes of segment 1 from content position offset to dest.
StatusCode ReadSegData(SiloRecord* rec, int32_t offset, int32_t length, uint8_t* dest);
// Replaces the whole content of segment 0.
StatusCode ReplaceSeg0Data(SiloRecord* rec, const uint8_t* source, int32_t size);
// Writes segment 1's plain block table behind its content.
void WriteBlockTable(SiloRecord* rec);
StatusCode SetSegCompression(SiloRecord* rec, bool on);
// The whole content of segment 1 in a new plain block (the caller's).
StatusCode FetchSegData(SiloRecord* rec, MemVar* block, int32_t* size);
// The whole content of segment 1 into dest (ContentSize bytes).
StatusCode CopySegData(SiloRecord* rec, uint8_t* dest);
}  // namespace zr
