// PLACEHOLDER: system and module information exports, replaced when that family lands.
#include "zarvo2/sysinfo.h"
extern "C" {
int16_t ZRV2_API exeGetDllPath(const char*, char*) { return 1; }
void ZRV2_API zrv2_GetDllVersion(char* b) { if (b) *b = 0; }
int16_t ZRV2_API zrv2_GetOSVersionInfo(int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t ZRV2_API zrv2_DiskFreeMB(const char*) { return -1; }
int32_t ZRV2_API zrv2_DiskFreeKB(const char*) { return -1; }
int16_t ZRV2_API zrv2_ZuluDif(void) { return 0; }
}
