// Serialized images across the library's border: handing a container's image
// to the host, adopting a host block as a container, and container files.
//
// A container file holds exactly ImageSize bytes of the image, counted from
// its magic. Load modes say how much of it a container holds: kModeWhole,
// kModeSeg0 (prefix and segment 0) or kModePrefixOnly.
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// The test a block must pass before it serves as a container image in the
// given mode: a lockable block with the magic at offset 0 or 4, at least 68
// bytes from the magic, a prefix that decodes, Version 1, SegCount at most 2,
// and room from the magic for the stored sizes of the segments the mode holds
// (none of them negative). Nothing else: each segment's descriptor and table
// are checked by the operations that touch that segment. 0 or 122; a mode
// other than 0..2 is 122.
StatusCode ValidateImage(MemVar image, int16_t mode);

// Brings the image's prefix and trailer up to date and hands out its handle
// (the block stays the container's).
StatusCode SiloToHSLO(SiloRecord* rec, MemVar* outImage);

// Body of the creating frame for a host block: validates it, then takes it
// over as the record's image in the given mode. On 122 the block is left
// alone (it stays the host's).
StatusCode AdoptImage(SiloRecord* rec, MemVar image, int16_t mode);

// Body of the creating frame for a container file. A missing or empty file
// leaves the record without an image and returns 0.
StatusCode LoadSiloFile(SiloRecord* rec, const char* path, int16_t mode);

// Saves the container to path; rec null leaves an empty file. The new file
// replaces an existing one only once it is complete.
StatusCode SaveSiloFile(SiloRecord* rec, const char* path);
}  // namespace zr
