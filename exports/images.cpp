// Image, container-file and data-file exports.
#include "container/datafiles.h"
#include "container/image.h"
#include "frame/frame.h"
#include "zarvo2/containers.h"

using namespace zr;

extern "C" {

// The constant 0 fills the frame's segment argument, because the whole image is wanted and the
// caller names no segment.
StatusCode ZRV2_API zrv2_SiloToHSLO(SiloId id, int32_t accessKey, MemVar* outImage) {
  return RunFrame(id, accessKey, 0, kWholeImage, [&](SiloRecord* rec) { return SiloToHSLO(rec, outImage); });
}

// The caller's key travels in AdoptCheck and is not passed to AdoptImage, so any comparison with
// the image's key has to happen in the creating frame.
StatusCode ZRV2_API zrv2_HSLOToSilo(MemVar image, int32_t accessKey, int16_t mode, SiloId* outId) {
  return RunCreatingFrame(outId, AdoptCheck{true, accessKey},
                          [&](SiloRecord* rec) { return AdoptImage(rec, image, mode); });
}

// The unnamed integer is ignored; AdoptCheck gets false and 0, so no key from the caller takes
// part in loading.
StatusCode ZRV2_API zrv2_LoadSiloFile(SiloId* outId, int32_t, const char* path, int16_t mode) {
  return RunCreatingFrame(outId, AdoptCheck{false, 0},
                          [&](SiloRecord* rec) { return LoadSiloFile(rec, path, mode); });
}

StatusCode ZRV2_API zrv2_SaveSiloFile(SiloId id, int32_t accessKey, const char* path) {
  return RunFrame(id, accessKey, 0, kNoSiloOk | kWholeImage,
                  [&](SiloRecord* rec) { return SaveSiloFile(rec, path); });
}

// The unnamed integer is unused but holds its place in the argument list: without it, existing
// callers' compress value would land in the wrong parameter. Any non-zero compress means on, so
// Visual Basic's True, which is -1, works like 1.
StatusCode ZRV2_API zrv2_LoadDataFile(SiloId id, int32_t accessKey, const char* path, int16_t seg,
                                      int32_t fileOffset, int32_t length, int32_t, int16_t compress) {
  return RunFrame(id, accessKey, seg, kWholeImage, [&](SiloRecord* rec) {
    return LoadDataFile(rec, path, seg, fileOffset, length, compress != 0);
  });
}

// The segment number goes to RunFrame and not to SaveDataFile, so a rule about which segment may
// be saved belongs in the frame.
StatusCode ZRV2_API zrv2_SaveDataFile(SiloId id, int32_t accessKey, int16_t seg, int32_t, const char* path,
                                      int32_t fileOffset, int32_t maxLength) {
  return RunFrame(id, accessKey, seg, kSegment | kNoSiloOk | kWholeImage,
                  [&](SiloRecord* rec) { return SaveDataFile(rec, path, fileOffset, maxLength); });
}

StatusCode ZRV2_API zrv2_ReadDataHandle(SiloId id, int32_t accessKey, int16_t seg, int32_t offset,
                                        int32_t length, MemVar* outBlock) {
  return RunFrame(id, accessKey, seg, kSegment,
                  [&](SiloRecord* rec) { return ReadDataHandle(rec, seg, offset, length, outBlock); });
}

// The three trailing integers are ignored; only the segment number selects what is read.
StatusCode ZRV2_API zrv2_ReadSegBStr(SiloId id, int32_t accessKey, int16_t seg, int32_t, int32_t, int32_t) {
  return RunFrame(id, accessKey, seg, kSegment, [&](SiloRecord* rec) { return ReadSegBStr(rec, seg); });
}

}  // extern "C"
