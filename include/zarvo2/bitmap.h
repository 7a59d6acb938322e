/* zarvo2: DIB utilities, clipboard and capture window.
 *
 * A DIB is a packed device-independent bitmap in one memory block: a 40-byte
 * BITMAPINFOHEADER, its colour table, then the pixel rows. Blocks returned
 * belong to the caller (tauFreeMemVar). */
#ifndef ZARVO2_BITMAP_H
#define ZARVO2_BITMAP_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* The DIB's size in bytes (header, colour table, pixels); writes the image
 * size into the DIB's biSizeImage unless it is run-length coded. 0 for a
 * handle that cannot be locked; 4 when the header is not 40 bytes. */
int32_t ZRV2_API zrv2_DibSize(MemVar dib);

/* A new block of exactly zrv2_DibSize bytes holding the DIB's first bytes. */
MemVar ZRV2_API zrv2_MakeDuplicateDib(MemVar dib);

/* A new block of the given block's size holding a copy of all of it. */
MemVar ZRV2_API zrv2_DibCopy(MemVar block);

/* -1 when the clipboard could be opened and holds no format; 0 otherwise. */
int16_t ZRV2_API zrv2_ClipboardIsEmpty(ZrWindow window);

/* 1 when the clipboard was emptied or cannot be opened; 0 when emptying
 * failed. */
int16_t ZRV2_API zrv2_EmptyClipboard(ZrWindow window);

/* -1 when the clipboard held no format and was emptied for the window (it
 * then stays open, held by the window), or cannot be opened; 0 when it holds
 * a format or emptying failed. */
int16_t ZRV2_API zrv2_VFWCanUseClipboard(ZrWindow window);

/* A new block holding a copy of the clipboard's CF_DIB data; 0 when none. */
MemVar ZRV2_API zrv2_GetClipboardDib(ZrWindow window);

/* Makes the capture window grab a frame and save it to path as a DIB file.
 * Returns 0 when saved, 1 otherwise. */
int16_t ZRV2_API zrv2_VfwSaveFileDib(ZrWindow captureWindow, const char* path);

/* As zrv2_VfwSaveFileDib, then reads the file back as a packed DIB into a new
 * block. Returns its handle; 0 when the frame was not saved or the file cannot
 * be read in full. */
MemVar ZRV2_API zrv2_VfwGetFileDib(ZrWindow captureWindow, const char* path);

ZRV2_EXTERN_C_END

#endif
