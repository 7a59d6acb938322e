// DIB, clipboard and capture-window exports.
#include "bitmap/dib.h"
#include "bitmap/transfer.h"
#include "zarvo2/bitmap.h"

extern "C" {
int32_t ZRV2_API zrv2_DibSize(MemVar dib) { return zr::DibSize(dib); }
MemVar ZRV2_API zrv2_MakeDuplicateDib(MemVar dib) { return zr::MakeDuplicateDib(dib); }
MemVar ZRV2_API zrv2_DibCopy(MemVar block) { return zr::DibCopy(block); }
int16_t ZRV2_API zrv2_ClipboardIsEmpty(ZrWindow window) { return zr::ClipboardIsEmpty(window); }
int16_t ZRV2_API zrv2_EmptyClipboard(ZrWindow window) { return zr::EmptyClipboard(window); }
int16_t ZRV2_API zrv2_VFWCanUseClipboard(ZrWindow window) { return zr::CanUseClipboard(window); }
MemVar ZRV2_API zrv2_GetClipboardDib(ZrWindow window) { return zr::GetClipboardDib(window); }
int16_t ZRV2_API zrv2_VfwSaveFileDib(ZrWindow captureWindow, const char* path) {
  return zr::VfwSaveFileDib(captureWindow, path);
}
MemVar ZRV2_API zrv2_VfwGetFileDib(ZrWindow captureWindow, const char* path) {
  return zr::VfwGetFileDib(captureWindow, path);
}
}
