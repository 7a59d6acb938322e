// Creating containers and reading or changing their prefix.
#pragma once

#include <cstdint>

#include "frame/registry.h"

namespace zr {
// Pass a record that owns no image: ImageHandle is overwritten without freeing an earlier one.
StatusCode CreateSiloBody(SiloRecord* rec, const char* name, int32_t accessKey, int32_t creationValue,
                          int16_t segCount);
StatusCode GetSiloPfx(const SiloRecord* rec, void* out68);
StatusCode VBGetPfxInfo(const SiloRecord* rec, void* out36);
StatusCode VBGetSegInfo(const SiloRecord* rec, int16_t seg, void* out16);
StatusCode SetSegParms(SiloRecord* rec, int16_t seg, int16_t tag, int16_t blockSize);
StatusCode PfxStampString(const SiloRecord* rec, char* out21);
// The address is good only until an operation replaces the image block, as storing longer content
// does.
StatusCode SiloPtrAndSize(SiloRecord* rec, uintptr_t* outAddress, int32_t* outSize);
StatusCode GetHSLOPfx(MemVar image, void* out68);
}  // namespace zr
