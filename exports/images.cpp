// Image, container-file and data-file exports.
#include "container/image.h"
#include "frame/frame.h"
#include "zarvo2/containers.h"

using namespace zr;

extern "C" {

StatusCode ZRV2_API zrv2_SiloToHSLO(SiloId id, int32_t accessKey, MemVar* outImage) {
  return RunFrame(id, accessKey, 0, kWholeImage, [&](SiloRecord* rec) { return SiloToHSLO(rec, outImage); });
}

StatusCode ZRV2_API zrv2_HSLOToSilo(MemVar image, int32_t accessKey, int16_t mode, SiloId* outId) {
  return RunCreatingFrame(outId, AdoptCheck{true, accessKey},
                          [&](SiloRecord* rec) { return AdoptImage(rec, image, mode); });
}

StatusCode ZRV2_API zrv2_LoadSiloFile(SiloId* outId, int32_t, const char* path, int16_t mode) {
  return RunCreatingFrame(outId, AdoptCheck{false, 0},
                          [&](SiloRecord* rec) { return LoadSiloFile(rec, path, mode); });
}

StatusCode ZRV2_API zrv2_SaveSiloFile(SiloId id, int32_t accessKey, const char* path) {
  return RunFrame(id, accessKey, 0, kNoSiloOk | kWholeImage,
                  [&](SiloRecord* rec) { return SaveSiloFile(rec, path); });
}

// PLACEHOLDER until segment storage lands.
StatusCode ZRV2_API zrv2_LoadDataFile(SiloId, int32_t, const char*, int16_t, int32_t, int32_t, int32_t, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SaveDataFile(SiloId, int32_t, int16_t, int32_t, const char*, int32_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_ReadDataHandle(SiloId, int32_t, int16_t, int32_t, int32_t, MemVar*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_ReadSegBStr(SiloId, int32_t, int16_t, int32_t, int32_t, int32_t) { return ST_BAD_SILO; }

}  // extern "C"
