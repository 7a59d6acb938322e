// Registry, creation and prefix exports.
#include "container/silo.h"
#include "frame/frame.h"
#include "frame/lifecycle.h"
#include "zarvo2/containers.h"
#include "zarvo2/sysinfo.h"

using namespace zr;

extern "C" {

int32_t ZRV2_API zrv2_SiloCount(void) {
  const ExportLock lock;
  return CountSilos();
}

// No key is asked for: the id alone is enough to release a silo. A lookup that succeeds without
// giving a record releases nothing and still returns 0.
StatusCode ZRV2_API zrv2_ReleaseSilo(SiloId id) {
  const ExportLock lock;
  SiloRecord* rec = nullptr;
  StatusCode st = FindSilo(id, &rec);
  if (st == ST_OK && rec) ReleaseSiloById(id);
  return st;
}

// There is no existing key to compare, so AdoptCheck gets false and 0; the caller's key goes to
// the body, which stores it in the new prefix.
StatusCode ZRV2_API zrv2_CreateSilo(const char* name, int32_t accessKey, int32_t creationValue,
                                    int16_t segCount, SiloId* outId) {
  return RunCreatingFrame(outId, AdoptCheck{false, 0}, [&](SiloRecord* rec) {
    return CreateSiloBody(rec, name, accessKey, creationValue, segCount);
  });
}

// This and the next four exports work on the record's prefix alone, so they pass kLookupKey and do
// not ask for kWholeImage.
StatusCode ZRV2_API zrv2_GetSiloPfx(SiloId id, int32_t accessKey, void* out68) {
  return RunFrame(id, accessKey, 0, kLookupKey, [&](SiloRecord* rec) { return GetSiloPfx(rec, out68); });
}

StatusCode ZRV2_API zrv2_VBGetPfxInfo(SiloId id, int32_t accessKey, void* out36) {
  return RunFrame(id, accessKey, 0, kLookupKey, [&](SiloRecord* rec) { return VBGetPfxInfo(rec, out36); });
}

StatusCode ZRV2_API zrv2_VBGetSegInfo(SiloId id, int32_t accessKey, int16_t seg, void* out16) {
  return RunFrame(id, accessKey, seg, kLookupKey,
                  [&](SiloRecord* rec) { return VBGetSegInfo(rec, seg, out16); });
}

// A status of 0 does not prove that blockSize was taken, since a segment with content keeps its
// old one. Read the descriptor back with zrv2_VBGetSegInfo to find out.
StatusCode ZRV2_API zrv2_SetSegParms(SiloId id, int32_t accessKey, int16_t seg, int16_t tag,
                                     int16_t blockSize) {
  return RunFrame(id, accessKey, seg, kLookupKey,
                  [&](SiloRecord* rec) { return SetSegParms(rec, seg, tag, blockSize); });
}

StatusCode ZRV2_API zrv2_PfxStampString(SiloId id, int32_t accessKey, char* out21) {
  return RunFrame(id, accessKey, 0, kLookupKey, [&](SiloRecord* rec) { return PfxStampString(rec, out21); });
}

// The size is worked out from the prefix, which describes both segments, so an image loaded
// without segment 1's bytes would not match it; hence kWholeImage.
StatusCode ZRV2_API zrv2_SiloPtrAndSize(SiloId id, int32_t accessKey, uintptr_t* outAddress,
                                        int32_t* outSize) {
  return RunFrame(id, accessKey, 0, kWholeImage,
                  [&](SiloRecord* rec) { return SiloPtrAndSize(rec, outAddress, outSize); });
}

// Works on an image handle, not a silo id, so it takes the lock itself instead of going through
// RunFrame. The unnamed integer is ignored.
StatusCode ZRV2_API zrv2_GetHSLOPfx(MemVar image, int32_t, void* out68) {
  const ExportLock lock;
  return GetHSLOPfx(image, out68);
}

int16_t ZRV2_API zrv2_OsType(void) {
  const ExportLock lock;
  return Lib().OsType;
}

int16_t ZRV2_API exeGetFileVersion(const char* path, char* buffer) {
  const ExportLock lock;
  return GetFileVersionText(path, buffer);
}

}  // extern "C"
