// PLACEHOLDER: segment storage exports, replaced when that family lands.
#include "zarvo2/containers.h"
extern "C" {
StatusCode ZRV2_API zrv2_ReadData(SiloId, int32_t, int16_t, int32_t, int32_t, void*, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_ReplaceData(SiloId, int32_t, const void*, int32_t, int16_t, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SetDataCprs(SiloId, int32_t, int16_t, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SetDataCprs2(SiloId, int32_t, int16_t, int16_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_WriteData(SiloId, int32_t, int16_t, const void*, int32_t, int32_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_InsertData(SiloId, int32_t, const void*, int32_t, int32_t, int16_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_DeleteData(SiloId, int32_t, int16_t, int32_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SetDataSize(SiloId, int32_t, int16_t, int32_t) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SiloToHDta(SiloId, int32_t, int16_t, MemVar*, int32_t*) { return ST_BAD_SILO; }
StatusCode ZRV2_API zrv2_SiloToPDta(SiloId, int32_t, int16_t, void*) { return ST_BAD_SILO; }
}
