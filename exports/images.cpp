// PLACEHOLDER: image, container-file and data-file exports, replaced when that family lands.
#include "zarvo2/containers.h"
extern "C" {
StatusCode ZRV2_API zrv2_SiloToHSLO(SiloId, int32_t, MemVar*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_HSLOToSilo(MemVar, int32_t, int16_t, SiloId*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_LoadSiloFile(SiloId*, int32_t, const char*, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SaveSiloFile(SiloId, int32_t, const char*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_LoadDataFile(SiloId, int32_t, const char*, int16_t, int32_t, int32_t, int32_t, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SaveDataFile(SiloId, int32_t, int16_t, int32_t, const char*, int32_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_ReadDataHandle(SiloId, int32_t, int16_t, int32_t, int32_t, MemVar*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_ReadSegBStr(SiloId, int32_t, int16_t, int32_t, int32_t, int32_t) { return ST_BAD_SILO; }
}
