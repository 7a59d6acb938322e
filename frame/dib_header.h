// The 40-byte header of a packed DIB (BITMAPINFOHEADER), all numbers
// little-endian, followed by biClrUsed 4-byte colour entries (blue, green,
// red, reserved) and then the rows, bottom-up, each padded to 4 bytes.
//
//   offset  width  field
//        0      4  biSize: 40
//        4      4  biWidth (signed)
//        8      4  biHeight (signed)
//       12      2  biPlanes: 1
//       14      2  biBitCount
//       16      4  biCompression: 0 plain, 1 RLE8, 2 RLE4
//       20      4  biSizeImage
//       24      4  biXPelsPerMeter
//       28      4  biYPelsPerMeter
//       32      4  biClrUsed
//       36      4  biClrImportant
#pragma once

#include <cstdint>

namespace zr {
inline constexpr uint32_t kDibHeaderSize = 40;
inline constexpr uint32_t kBiSize = 0, kBiWidth = 4, kBiHeight = 8, kBiPlanes = 12, kBiBitCount = 14,
                          kBiCompression = 16, kBiSizeImage = 20, kBiClrUsed = 32, kBiClrImportant = 36;
inline constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2;
inline constexpr uint32_t kDibColourSize = 4;
}  // namespace zr
