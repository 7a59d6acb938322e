// Segment 1's content to and from plain data files, and out as a new block.
// A data file has no format of its own: it is the content bytes, no header.
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// Makes length bytes of the file from fileOffset (length < 0: to its end) the
// whole content of segment 1, which seg must name.
StatusCode LoadDataFile(SiloRecord* rec, const char* path, int16_t seg, int32_t fileOffset, int32_t length,
                        bool compress);
// Writes segment 1's content (at most maxLength bytes unless it is -1) into
// the file at fileOffset, in place; the file's other bytes stay. rec null
// leaves an empty file.
StatusCode SaveDataFile(SiloRecord* rec, const char* path, int32_t fileOffset, int32_t maxLength);
// Segment 1's content from offset (length < 1: to the end; cut at the end)
// in a new block for the caller. Segment 0: nothing happens.
StatusCode ReadDataHandle(SiloRecord* rec, int16_t seg, int32_t offset, int32_t length, MemVar* outBlock);
// Moves nothing: 0 for segment 0, 124 for any other.
StatusCode ReadSegBStr(const SiloRecord* rec, int16_t seg);
}  // namespace zr
