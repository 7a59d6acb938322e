// Motion detection: the mask of the watched area, the masked merge of two
// frames into a change map, and the motion index of a change map. The
// exports in include/zarvo2/motion.h document the behaviour seen by the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/dib_header.h"
#include "zarvo2/motion.h"

// The record's layout is pinned where it is declared (zarvo2/motion.h).

namespace zr {
// Mask colour table entries and pixel values.
inline constexpr uint8_t kNotWatched = 0;
inline constexpr uint8_t kWatched = 1;
inline constexpr uint8_t kChanged = 2;
inline constexpr uint32_t kMaskColours = 256;
inline constexpr uint32_t kMaskPixelOffset = kDibHeaderSize + kDibColourSize * kMaskColours;

int16_t InitMask(int32_t width, int32_t height, int16_t fill, MemVar* outMask);
int16_t MaskSize(MemVar mask, int32_t* outWidth, int32_t* outHeight);
int16_t ApplyFrame(MemVar mask, int16_t value, int32_t top, int32_t bottom, int32_t left, int32_t right);
int16_t MotionIndex(MD4Record* record);
int16_t MergeDibs(MD4Record* record);
}  // namespace zr
