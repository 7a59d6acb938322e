/* zarvo2: shared types and status codes of the exported interface.
 *
 * Every export uses the standard Windows calling convention on win32
 * (ZRV2_API) and is a plain C function. 16-bit yes/no answers are -1
 * (ZRV2_TRUE) and 0 (ZRV2_FALSE).
 *
 * Threads: any thread may call any export. The exports take turns under one
 * library-wide lock held for the whole call, so calls from several threads
 * give what the same calls one after the other give. The lock is left while
 * the capture-window and clipboard exports wait on another thread (the
 * window's, the clipboard owner's), and the decoder's message boxes appear
 * once the call has left it. Blocks the host owns are not guarded: freeing
 * or changing one while another thread's call uses it gives whatever that
 * order gives. */
#ifndef ZARVO2_TYPES_H
#define ZARVO2_TYPES_H

#include <stdint.h>

#if defined(_WIN32)
#define ZRV2_API __stdcall
#else
#define ZRV2_API
#endif

#ifdef __cplusplus
#define ZRV2_EXTERN_C_BEGIN extern "C" {
#define ZRV2_EXTERN_C_END }
#else
#define ZRV2_EXTERN_C_BEGIN
#define ZRV2_EXTERN_C_END
#endif

/* The width of handles.
 *
 * A handle the host holds (a memory block, a window, an open file) is 32-bit
 * in the i686 DLL and in the native library, and pointer-sized (64-bit) in
 * the x64 DLL, where the host's handles are its LongPtr values. Addresses
 * are pointer-sized in every build (void*, uintptr_t). 16-bit and 32-bit
 * integers (sizes, offsets, keys, segment numbers, statuses, SiloId) have
 * the same width in every build.
 *
 * What changes width in the x64 DLL (32 bits -> 64 bits), and nothing else:
 *
 *   type / field           where
 *   ---------------------  ----------------------------------------------------
 *   MemVar (in)            tauFreeMemVar, tauIsValidMemVar, tauMemVarPtr,
 *                          tauMemVarSize, zrv2_GetHSLOPfx, zrv2_HSLOToSilo,
 *                          zrv2_MD4MaskSize, zrv2_MD4ApplyFrame, zrv2_DibSize,
 *                          zrv2_MakeDuplicateDib, zrv2_DibCopy
 *   MemVar (result)        tauAllocMemVar, zrv2_MakeDuplicateDib,
 *                          zrv2_DibCopy, zrv2_GetClipboardDib,
 *                          zrv2_VfwGetFileDib
 *   MemVar* (out)          zrv2_SiloToHSLO, zrv2_SiloToHDta,
 *                          zrv2_ReadDataHandle, zrv2_MD4InitMask
 *   ZrWindow (in)          zrv2_ClipboardIsEmpty, zrv2_EmptyClipboard,
 *                          zrv2_VFWCanUseClipboard, zrv2_GetClipboardDib,
 *                          zrv2_VfwSaveFileDib, zrv2_VfwGetFileDib
 *   ZrFile (result)        intFileOpen
 *   ZrFile (in)            intFileRead, intFileSeek, intFileWrite, intFileClose
 *   void* / const void*    every address argument and result (tauMemVarPtr,
 *                          tauMemCopy, tauCopyVar, buffers, out68 ...)
 *   uintptr_t (in/result)  tauVarPtr, tauBStrHandle
 *   uintptr_t* (out)       zrv2_SiloPtrAndSize (address), tauBStrHandle (the
 *                          host's string variable)
 *   MD4Record              FrameA, FrameB, Mask, ChangeMap become 8 bytes and
 *                          the record takes natural alignment: 192 bytes
 *                          instead of 173 packed (offsets in motion.h)
 *
 * In the x64 DLL ZRV2_API is the one x64 calling convention (the __stdcall
 * keyword is accepted and ignored there), and the exports carry the same
 * plain names as in the i686 DLL. */

/* A block of process memory named by a handle. On win32 and win64 it is a
 * global-memory handle (a fixed block's handle is its address); elsewhere a
 * handle from the library's own block table, never 0. 0 means no block.
 * ZrWindow: a window handle as the host passes it. ZrFile: an open file of
 * the intFile exports, 0 naming none. */
#if defined(_WIN64)
typedef uintptr_t MemVar;
typedef uintptr_t ZrWindow;
typedef uintptr_t ZrFile;
#else
typedef uint32_t MemVar;
typedef uint32_t ZrWindow;
typedef uint32_t ZrFile;
#endif

/* Identifier of a live container; 0 names no container. */
typedef int32_t SiloId;

/* Signed 16-bit result of the container exports; 0 is success. */
typedef int16_t StatusCode;

/* The status codes of the whole library. Their values never change.
 * X(name, value, meaning) */
#define ZRV2_STATUS_LIST(X)                                                            \
  X(ST_OK, 0, "success")                                                               \
  X(ST_SHRINK_FAILED, 1, "an in-place shrink of the image block failed")              \
  X(ST_BAD_SILO, 122, "no such container, or not a valid image or block table")       \
  X(ST_BAD_NAME, 123, "container name empty or longer than 8 characters")             \
  X(ST_NO_MEMORY, 124, "a memory block cannot be allocated")                          \
  X(ST_FILE_OPEN, 126, "a file cannot be opened or created")                          \
  X(ST_FILE_READ, 127, "a file cannot be read in full")                               \
  X(ST_FILE_MISSING, 128, "the data file does not exist")                             \
  X(ST_BAD_SIZE, 129, "a negative size")                                              \
  X(ST_BAD_RANGE, 130, "offset and length reach outside the content or the file")     \
  X(ST_BAD_BUFFER, 131, "the caller's buffer is not accessible")                      \
  X(ST_ACCESS_DENIED, 132, "the access key is refused")                               \
  X(ST_SEG_NOT_LOADED, 133, "the segment is not held in this container's load mode")  \
  X(ST_BAD_SEG, 134, "the segment number is negative or not below the segment count") \
  X(ST_REGISTRY_FULL, -999, "all 99 container slots are occupied")

enum {
#define ZRV2_STATUS_ENUM(name, value, text) name = value,
  ZRV2_STATUS_LIST(ZRV2_STATUS_ENUM)
#undef ZRV2_STATUS_ENUM
};

#define ZRV2_TRUE ((int16_t)-1)
#define ZRV2_FALSE ((int16_t)0)

/* Messages. The library's only messages are the two boxes of its decoder,
 * shown when a compressed block is read into memory that is not writable
 * ("Bad write pointer") or does not decode ("Zarvo1.dll: Buffer overrun"),
 * both with the caption "TrMain:zr_PullFast32". A box is modal: a host that
 * runs unattended would wait on it until someone clicks OK. The environment
 * variable ZRV2_MESSAGES, read each time a box is due (so a host may set it
 * at any time, with SetEnvironmentVariableA in its own process), routes them:
 *   box     (also unset, empty or any other value) the message box, no owner,
 *           one OK button; outside Windows a line on standard error
 *   stderr  one line "caption: text" on the process's standard error
 *   debug   that line to the debugger (OutputDebugStringA); outside Windows
 *           to standard error
 *   none    nothing
 * Case does not matter. The export's result is the same in every case. */

#endif
