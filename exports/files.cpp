// PLACEHOLDER: flat-file exports, replaced when that family lands.
#include "zarvo2/files.h"
extern "C" {
int16_t ZRV2_API intFileExists(const char*) { return 0; }
int32_t ZRV2_API intFileSize(const char*) { return 0; }
int16_t ZRV2_API intFileCreate(const char*) { return 1; }
int16_t ZRV2_API intFileErase(const char*) { return 0; }
uint32_t ZRV2_API intFileOpen(const char*, int16_t, int16_t) { return 0; }
int16_t ZRV2_API intFileRead(uint32_t, void*, int32_t) { return 1; }
int16_t ZRV2_API intFileSeek(uint32_t, int32_t) { return 0; }
int16_t ZRV2_API intFileWrite(uint32_t, const void*, int32_t) { return 0; }
int16_t ZRV2_API intFileClose(uint32_t) { return 0; }
int32_t ZRV2_API intFileLines(const char*) { return -1; }
}
