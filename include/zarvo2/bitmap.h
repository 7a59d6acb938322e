/* zarvo2: DIB utilities, clipboard and capture window.
 *
 * A DIB is a packed device-independent bitmap in one memory block: a 40-byte
 * BITMAPINFOHEADER, its colour table, then the pixel rows. Blocks returned
 * belong to the caller (tauFreeMemVar). */
#ifndef ZARVO2_BITMAP_H
#define ZARVO2_BITMAP_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* Measures a packed DIB: 40 (the header) + the colour table + the pixels.
 * Arguments: dib: the block holding the DIB.
 * Returns: the DIB's size in bytes; 0 for handle 0, a handle that cannot be
 * locked, a block too short for the header it starts (fewer than 4 bytes, or
 * a 40 in fewer than 40), a negative width, or sizes beyond what any block
 * can hold (2^31 - 1 bytes; biSizeImage is then left as it was); 4 when the
 * block's first 32-bit value is not 40.
 * Notes: the colour table holds biClrUsed entries of 4 bytes, or 2, 16 or 256
 * for 1, 4 or 8 bits when biClrUsed is 0 and none for other depths; the
 * count and the table's byte size are taken modulo 65536. Run-length coded
 * DIBs (biCompression 1 or 2) have biSizeImage pixel bytes. Otherwise the
 * pixels are ((biWidth * biBitCount + 31) / 32 * 4) bytes a row times the
 * rows, and that image size is written into the DIB's own biSizeImage.
 * A negative biHeight (a top-down DIB) counts its rows the same way; a
 * biBitCount of 0 has no pixel rows, and depths other than 1, 4, 8, 16, 24
 * and 32 follow the same row formula. The result may exceed the block when
 * the header claims more than the block holds. */
int32_t ZRV2_API zrv2_DibSize(MemVar dib);

/* Copies a DIB into a new plain block of exactly zrv2_DibSize bytes holding
 * the DIB's first that many bytes: header, colour table and pixels, nothing
 * beyond.
 * Arguments: dib: the block holding the DIB.
 * Returns: the new block's handle; 0 when zrv2_DibSize gives 0, when the DIB
 * claims more bytes than its block holds, or when the new block cannot be
 * allocated.
 * Notes: a block whose first value is not 40 gives its first 4 bytes.
 * Measuring rewrites biSizeImage as zrv2_DibSize does. */
MemVar ZRV2_API zrv2_MakeDuplicateDib(MemVar dib);

/* Copies a whole block, byte for byte, into a new plain block of the given
 * block's size (as the memory manager reports it); the content is not read
 * as a DIB.
 * Arguments: block: the block to copy.
 * Returns: the new block's handle; 0 for handle 0, a block that cannot be
 * locked, or when the new block cannot be allocated. */
MemVar ZRV2_API zrv2_DibCopy(MemVar block);

/* Opens the clipboard for the window and closes it again.
 * Arguments: window: the window that opens the clipboard.
 * Returns: ZRV2_TRUE (-1) when it opened and holds no format; ZRV2_FALSE (0)
 * when it holds a format or cannot be opened (another window holds it
 * open). */
int16_t ZRV2_API zrv2_ClipboardIsEmpty(ZrWindow window);

/* Opens the clipboard for the window, empties it and closes it.
 * Arguments: window: the window that opens the clipboard.
 * Returns: 1 when it was emptied, and also when it cannot be opened (nothing
 * is then changed); 0 when it opened but emptying failed. */
int16_t ZRV2_API zrv2_EmptyClipboard(ZrWindow window);

/* Claims an empty clipboard for the window.
 * Arguments: window: the window that is to hold the clipboard.
 * Returns: ZRV2_TRUE (-1) when the clipboard held no format and was emptied
 * for the window: it then stays open, held by the window, until the host
 * closes it. Also ZRV2_TRUE (-1) when the clipboard cannot be opened.
 * ZRV2_FALSE (0) when it holds a format (its content is untouched) or
 * emptying failed; in both cases it is closed again. */
int16_t ZRV2_API zrv2_VFWCanUseClipboard(ZrWindow window);

/* Copies the clipboard's CF_DIB block into a new plain block of the same
 * size (as the memory manager reports it), holding a copy of all of it; the
 * clipboard keeps its content and is closed again.
 * Arguments: window: the window that opens the clipboard.
 * Returns: the new block's handle; 0 when the clipboard cannot be opened,
 * holds no CF_DIB, its block is empty or cannot be locked, or the new block
 * cannot be allocated. */
MemVar ZRV2_API zrv2_GetClipboardDib(ZrWindow window);

/* Has the capture window save a frame as a DIB file. It sends, in this order
 * and each only while the handle names a window: grab a frame (1085), save
 * it as a DIB file at path (1049, lParam the path), preview on (1074, wParam
 * 1), overlay on (1075, wParam 1).
 * Arguments: captureWindow: the capture window; path: the file to save.
 * Returns: 0 when the window answered the save with success; 1 otherwise,
 * including for a handle that names no window (no message is sent). */
int16_t ZRV2_API zrv2_VfwSaveFileDib(ZrWindow captureWindow, const char* path);

/* As zrv2_VfwSaveFileDib, then reads the saved file back: everything after
 * its 14-byte file header, that is the packed DIB, in a new zero-filled block
 * of the file's size minus 14.
 * Arguments: captureWindow: the capture window; path: the file to save and
 * read back.
 * Returns: the block's handle; 0 when the frame was not saved, when the file
 * holds no more than its 14-byte header, cannot be opened or cannot be read
 * in full, or when the block cannot be allocated (no block is left behind).
 * Notes: the file stays on disk. */
MemVar ZRV2_API zrv2_VfwGetFileDib(ZrWindow captureWindow, const char* path);

ZRV2_EXTERN_C_END

#endif
