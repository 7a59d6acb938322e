/* zarvo2: motion detection on camera frames.
 *
 * Frames are 24-bit packed DIBs, masks and change maps 8-bit packed DIBs with
 * 256 colour-table entries (0 not watched, 1 watched, 2 watched and changed),
 * each in one memory block. */
#ifndef ZARVO2_MOTION_H
#define ZARVO2_MOTION_H

#include "zarvo2/types.h"

ZRV2_EXTERN_C_BEGIN

#if defined(_MSC_VER)
#pragma pack(push, 1)
#endif
/* The record the host fills for zrv2_MD4MergeDibs and zrv2_MD4MotionIndex:
 * 173 bytes, packed, little-endian. */
typedef struct
#if defined(__GNUC__)
    __attribute__((packed))
#endif
    MD4Record {
  MemVar FrameA;          /*  0: first 24-bit frame */
  MemVar FrameB;          /*  4: second 24-bit frame of the same size */
  MemVar Mask;            /*  8: the motion mask */
  MemVar ChangeMap;       /* 12: written by the merge, read by the index */
  int32_t Tolerance;      /* 16: per-channel change tolerance */
  int32_t StatLimit;      /* 20: per-channel limit of the statistics */
  uint32_t CountAbove;    /* 24: written by the merge */
  uint32_t CountBelow;    /* 28: written by the merge */
  uint32_t CountWithin;   /* 32: written by the merge */
  int32_t Index;          /* 36: written by the motion index */
  int32_t StopLimit;      /* 40: a pixel contribution above this ends the scan */
  int32_t Weights[10];    /* 44: weight by changed pixels in the 3x3 block */
  uint8_t Work[89];       /* 84: the library's scratch area */
} MD4Record;
#if defined(_MSC_VER)
#pragma pack(pop)
#endif

/* Creates a mask of width x height filled with the low byte of fill and
 * stores its handle in *outMask (0 when the block cannot be made or the
 * sizes are not positive or too large). Returns 0. */
int16_t ZRV2_API zrv2_MD4InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask);

/* Reads the mask's width and height. Returns 0; 1 when the handle cannot be
 * locked (both outputs 0). */
int16_t ZRV2_API zrv2_MD4MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight);

/* Paints the low byte of value into a rectangle given in 1/10000 of the
 * mask's height (top, bottom, from the top edge) and width (left, right).
 * Returns 0. */
int16_t ZRV2_API zrv2_MD4ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom,
                                    int32_t left, int32_t right);

/* Does nothing. Returns 0. */
int16_t ZRV2_API zrv2_MD4CheckFlood(int32_t unused);

/* Computes record->Index from record->ChangeMap. Returns 0; 1 when ChangeMap
 * is 0 or cannot be locked (Index 0). */
int16_t ZRV2_API zrv2_MD4MotionIndex(MD4Record* record);

/* Compares FrameA and FrameB under Mask into a new change map (stored in
 * ChangeMap, owned by the host) and fills the three counts. Returns 0; 1 when
 * the frames differ in size (ChangeMap 0, counts unchanged). */
int16_t ZRV2_API zrv2_MD4MergeDibs(MD4Record* record);

ZRV2_EXTERN_C_END

#endif
