// The LZW decoder. Every dictionary string is a stretch of the output already
// written (the string of the code that defined it plus the next byte), so an
// entry is kept as (start in the output, length) and expanded with one copy
// instead of a walk along a prefix chain.
#include <cstring>

#include "codec/codec.h"
#include "codec/lzw_format.h"

namespace zr {
namespace {
using namespace lzw;

// Table area of the decoder: the start of each entry's string in the output
// (32-bit), its length (16-bit; no string of a period is longer than 7937
// bytes), and the packed bytes of the current batch with zeros behind them.
constexpr uint32_t kStartOffset = 0;
constexpr uint32_t kLengthOffset = kStartOffset + kCodeLimit * 4;
constexpr uint32_t kBatchOffset = kLengthOffset + kCodeLimit * 2;
static_assert(kBatchOffset + kMaxBatchBytes + 4 <= kLzwTableBytes, "a code is read as four bytes");

// Copies a string that lies wholly before dst; short strings as one fixed
// 16-byte move when both ends have the room.
inline void CopyBack(uint8_t* dst, const uint8_t* src, uint32_t n, uint32_t room) {
  if (n <= 16 && room >= 16 && src + 16 <= dst) {
    std::memcpy(dst, src, 16);
  } else {
    std::memcpy(dst, src, n);
  }
}
}  // namespace

int32_t LzwDecode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                  int32_t plainLength) {
  if (plainLength <= 0) return 0;
  uint8_t* const starts = tableArea + kStartOffset;
  uint8_t* const lengths = tableArea + kLengthOffset;
  uint8_t* const packed = tableArea + kBatchOffset;
  const uint32_t total = uint32_t(plainLength);
  const uint32_t inputEnd = codedSize > 2 ? uint32_t(codedSize) : 2;

  uint32_t in = 2;  // the header holds the plain length, which the caller gives
  uint32_t done = 0;
  uint32_t next = kFirstCode;
  for (;;) {
    const uint32_t width = kBatchWidth[(next - kFirstCode) / kBatchCodes];
    const uint32_t mask = (1u << width) - 1;
    const uint32_t batchBytes = 32 * width;
    // A batch is read whole even when the stream ends inside it; only the
    // codes that lie within the coded input can be used.
    const uint32_t have = in < inputEnd ? (inputEnd - in < batchBytes ? inputEnd - in : batchBytes) : 0;
    if (have > 0) std::memcpy(packed, coded + in, have);
    std::memset(packed + have, 0, batchBytes + 4 - have);
    const uint32_t usable = have == batchBytes ? kBatchCodes : have * 8 / width;
    in += batchBytes;

    for (uint32_t j = 0; j < usable; ++j) {
      const uint32_t bit = j * width;
      const uint32_t x = (Load32(packed + (bit >> 3)) >> (bit & 7)) & mask;
      // Every code refers to a single byte or to an entry already begun.
      if (x >= next) return kLzwBadCode;
      const uint32_t left = total - done;
      uint32_t length;
      if (x < kFirstCode) {
        output[done] = uint8_t(x);
        length = 1;
      } else {
        const uint32_t start = Get<uint32_t>(starts + 4 * x);
        length = Get<uint16_t>(lengths + 2 * x);
        // A sound entry ends at most one byte past what is written (the
        // entry still being defined); anything else is not ours to read.
        if (start > done || length > done + 1 - start) return kLzwBadCode;
        const uint32_t n = length < left ? length : left;
        if (start + n <= done) {
          CopyBack(output + done, output + start, n, left);
        } else {
          // The entry the previous code began: its string is that code's
          // string followed by its own first byte.
          std::memcpy(output + done, output + start, n - 1);
          output[done + n - 1] = output[start];
        }
      }
      if (length >= left) return 0;
      // The entry this code begins: its string, plus the next code's first byte.
      Put<uint32_t>(starts + 4 * next, done);
      Put<uint16_t>(lengths + 2 * next, uint16_t(length + 1));
      done += length;
      if (++next == kCodeLimit) next = kFirstCode;
    }
    if (usable < kBatchCodes) return kLzwInputEnd;
  }
}
}  // namespace zr
