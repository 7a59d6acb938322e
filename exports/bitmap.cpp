// PLACEHOLDER: bitmap and clipboard exports, replaced when that family lands.
#include "zarvo2/bitmap.h"
extern "C" {
int32_t ZRV2_API zrv2_DibSize(MemVar) { return 0; }
MemVar ZRV2_API zrv2_MakeDuplicateDib(MemVar) { return 0; }
MemVar ZRV2_API zrv2_DibCopy(MemVar) { return 0; }
int16_t ZRV2_API zrv2_ClipboardIsEmpty(ZrWindow) { return 0; }
int16_t ZRV2_API zrv2_EmptyClipboard(ZrWindow) { return 0; }
int16_t ZRV2_API zrv2_VFWCanUseClipboard(ZrWindow) { return 0; }
MemVar ZRV2_API zrv2_GetClipboardDib(ZrWindow) { return 0; }
int16_t ZRV2_API zrv2_VfwSaveFileDib(ZrWindow, const char*) { return 1; }
MemVar ZRV2_API zrv2_VfwGetFileDib(ZrWindow, const char*) { return 0; }
}
