/* zarvo2: motion detection on camera frames.
 *
 * Frames are 24-bit packed DIBs, masks and change maps 8-bit packed DIBs with
 * 256 colour-table entries (0 not watched, 1 watched, 2 watched and changed),
 * each in one memory block. */
#ifndef ZARVO2_MOTION_H
#define ZARVO2_MOTION_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

/* The record the host fills for zrv2_MD4MergeDibs and zrv2_MD4MotionIndex,
 * little-endian. In the i686 DLL and the native library: 173 bytes, packed
 * (the first offset column). In the x64 DLL its four handles are 8 bytes and
 * the record is laid out with natural alignment, as a 64-bit host lays out
 * a Type of four LongPtr, seven Long, Long Weights(0 To 9) and Byte
 * Work(0 To 88): 192 bytes (the second column). */
#if !defined(_WIN64)
#if defined(_MSC_VER)
#pragma pack(push, 1)
#endif
#define ZRV2_MD4_PACKED
#if defined(__GNUC__)
#undef ZRV2_MD4_PACKED
#define ZRV2_MD4_PACKED __attribute__((packed))
#endif
#else
#define ZRV2_MD4_PACKED
#endif
typedef struct ZRV2_MD4_PACKED MD4Record {
  MemVar FrameA;          /*  0 |   0: first 24-bit frame */
  MemVar FrameB;          /*  4 |   8: second 24-bit frame of the same size */
  MemVar Mask;            /*  8 |  16: the motion mask */
  MemVar ChangeMap;       /* 12 |  24: written by the merge, read by the index */
  int32_t Tolerance;      /* 16 |  32: per-channel change tolerance */
  int32_t StatLimit;      /* 20 |  36: per-channel limit of the statistics */
  uint32_t CountAbove;    /* 24 |  40: written by the merge */
  uint32_t CountBelow;    /* 28 |  44: written by the merge */
  uint32_t CountWithin;   /* 32 |  48: written by the merge */
  int32_t Index;          /* 36 |  52: written by the motion index */
  int32_t StopLimit;      /* 40 |  56: a pixel contribution above this ends the scan */
  int32_t Weights[10];    /* 44 |  60: weight by changed pixels in the 3x3 block */
  uint8_t Work[89];       /* 84 | 100: the library's scratch area */
} MD4Record;              /* 173 | 192 bytes */
#undef ZRV2_MD4_PACKED
#if !defined(_WIN64) && defined(_MSC_VER)
#pragma pack(pop)
#endif

/* The layout above, checked by every compiler that can. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZRV2_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZRV2_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif
#if defined(ZRV2_LAYOUT_ASSERT)
#include <stddef.h>
#if defined(_WIN64)
#define ZRV2_MD4_AT(field, at32, at64) ZRV2_LAYOUT_ASSERT(offsetof(MD4Record, field) == (at64), "MD4Record." #field)
#define ZRV2_MD4_SIZE 192
#else
#define ZRV2_MD4_AT(field, at32, at64) ZRV2_LAYOUT_ASSERT(offsetof(MD4Record, field) == (at32), "MD4Record." #field)
#define ZRV2_MD4_SIZE 173
#endif
ZRV2_LAYOUT_ASSERT(sizeof(MD4Record) == ZRV2_MD4_SIZE, "MD4Record size");
ZRV2_MD4_AT(FrameA, 0, 0);
ZRV2_MD4_AT(FrameB, 4, 8);
ZRV2_MD4_AT(Mask, 8, 16);
ZRV2_MD4_AT(ChangeMap, 12, 24);
ZRV2_MD4_AT(Tolerance, 16, 32);
ZRV2_MD4_AT(StatLimit, 20, 36);
ZRV2_MD4_AT(CountAbove, 24, 40);
ZRV2_MD4_AT(CountBelow, 28, 44);
ZRV2_MD4_AT(CountWithin, 32, 48);
ZRV2_MD4_AT(Index, 36, 52);
ZRV2_MD4_AT(StopLimit, 40, 56);
ZRV2_MD4_AT(Weights, 44, 60);
ZRV2_MD4_AT(Work, 84, 100);
#undef ZRV2_MD4_AT
#undef ZRV2_MD4_SIZE
#undef ZRV2_LAYOUT_ASSERT
#endif

/* Creates a mask: an 8-bit bottom-up DIB of width x height with a 256-entry
 * colour table (1 bright green, 2 dark green, all others black), whose pixel
 * bytes, row padding included, all hold the low byte of fill.
 * Arguments: width, height: the mask's size in pixels; fill: its low byte is
 * the value of every pixel byte; outMask: receives the handle, or 0 when
 * width or height is negative, the block would exceed 2^31 - 1 bytes, or it
 * cannot be allocated.
 * Returns: 0 in every case.
 * Notes: rows are width rounded up to 4 bytes; the block is 1064 + row x
 * height bytes and belongs to the host (free it with tauFreeMemVar). A size
 * of 0 gives an empty mask. */
int16_t ZRV2_API zrv2_MD4InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask);

/* Reads a mask's (or any DIB's) biWidth and biHeight into *outWidth and
 * *outHeight.
 * Returns: 0; 1 when the handle cannot be locked or its block is shorter
 * than a 40-byte header, and then both outputs are 0. */
int16_t ZRV2_API zrv2_MD4MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight);

/* Paints the low byte of value into a rectangle of the mask.
 * Arguments: top, bottom: in 1/10000 of the mask's height from its top edge;
 * left, right: in 1/10000 of its width from its left edge.
 * Returns: 0.
 * Notes: positions are truncated toward zero, and the rectangle is widened
 * by one column on the left and one row above and below, then clamped to the
 * mask. An inverted or outside rectangle paints less or nothing. Nothing is
 * painted into a block that cannot be locked, is no 8-bit DIB, or whose
 * header places rows past the end of the block. */
int16_t ZRV2_API zrv2_MD4ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom,
                                    int32_t left, int32_t right);

/* Does nothing.
 * Returns: 0. */
int16_t ZRV2_API zrv2_MD4CheckFlood(int32_t unused);

/* Computes record->Index from the 8-bit map record->ChangeMap: over the
 * stored rows, bottom row first, each pixel adds Weights[n] (n = changed
 * pixels, value 2, in its 3 x 3 block; outside counts as unchanged), halved
 * as an unsigned number when the pixel itself is 2; the sum wraps at 32
 * bits. The scan ends after the first pixel whose contribution, read as
 * signed, exceeds StopLimit.
 * Arguments: record: the host's MD4Record.
 * Returns: 0 when the index was computed (Index 0 for a map without pixels);
 * 1 with Index 0 when record is null, ChangeMap is 0 or cannot be locked, or
 * the map is no 8-bit DIB whose rows lie inside its block.
 * Notes: the map is not changed. */
int16_t ZRV2_API zrv2_MD4MotionIndex(MD4Record* record);

/* Compares the 24-bit frames FrameA and FrameB under Mask. ChangeMap
 * receives a new block: a copy of the whole mask block in which every
 * non-zero pixel where some channel differs by more than Tolerance is 2.
 * Over every pixel, mask or not, each channel difference d = A - B adds 1 to
 * CountWithin when |d| <= StatLimit, else to CountAbove (d >= 0) or
 * CountBelow (d < 0).
 * Arguments: record: the host's MD4Record.
 * Returns: 0 when the map was made; 1 when the frames differ in width or
 * height, a handle is 0 or cannot be locked, a frame is not 24-bit, the mask
 * is not 8-bit or differs from the frames in size, a header is negative in
 * size or places rows past the end of its block, the map cannot be
 * allocated, or record is null. On 1 ChangeMap is 0 (unless record is null),
 * no block is made and the three counts keep their values.
 * Notes: the host frees the map with tauFreeMemVar; a previous map named in
 * ChangeMap is not freed. */
int16_t ZRV2_API zrv2_MD4MergeDibs(MD4Record* record);

ZRV2_EXTERN_C_END

#endif
