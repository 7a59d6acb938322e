// DIB, clipboard and capture-window exports.
#include "bitmap/dib.h"
#include "bitmap/transfer.h"
#include "frame/lock.h"
#include "zarvo2/bitmap.h"

extern "C" {
// The lock is a named local so that it lasts until DibSize has returned; an unnamed temporary
// would be destroyed before the call. The other exports here rely on the same scoping.
int32_t ZRV2_API zrv2_DibSize(MemVar dib) {
  const zr::ExportLock lock;
  return zr::DibSize(dib);
}
MemVar ZRV2_API zrv2_MakeDuplicateDib(MemVar dib) {
  const zr::ExportLock lock;
  return zr::MakeDuplicateDib(dib);
}
MemVar ZRV2_API zrv2_DibCopy(MemVar block) {
  const zr::ExportLock lock;
  return zr::DibCopy(block);
}
// The answer can be out of date as soon as it is returned, because the clipboard is shared with
// other programs and the lock ends with this call.
int16_t ZRV2_API zrv2_ClipboardIsEmpty(ZrWindow window) {
  const zr::ExportLock lock;
  return zr::ClipboardIsEmpty(window);
}
int16_t ZRV2_API zrv2_EmptyClipboard(ZrWindow window) {
  const zr::ExportLock lock;
  return zr::EmptyClipboard(window);
}
int16_t ZRV2_API zrv2_VFWCanUseClipboard(ZrWindow window) {
  const zr::ExportLock lock;
  return zr::CanUseClipboard(window);
}
MemVar ZRV2_API zrv2_GetClipboardDib(ZrWindow window) {
  const zr::ExportLock lock;
  return zr::GetClipboardDib(window);
}
int16_t ZRV2_API zrv2_VfwSaveFileDib(ZrWindow captureWindow, const char* path) {
  const zr::ExportLock lock;
  return zr::VfwSaveFileDib(captureWindow, path);
}
MemVar ZRV2_API zrv2_VfwGetFileDib(ZrWindow captureWindow, const char* path) {
  const zr::ExportLock lock;
  return zr::VfwGetFileDib(captureWindow, path);
}
}
