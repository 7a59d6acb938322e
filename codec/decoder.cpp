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
// (32-bit) and its length (16-bit; no string of a period is longer than 7937
// bytes); the packed bytes of the current batch with zeros behind them, from
// which each code is taken as it is used; and the 256 single bytes, as a source for copies like any
// other string (16 bytes of slack behind them, since copies move 16 at once).
constexpr uint32_t kStartOffset = 0;
constexpr uint32_t kLengthOffset = kStartOffset + kCodeLimit * 4;
constexpr uint32_t kPackedOffset = kLengthOffset + kCodeLimit * 2;
constexpr uint32_t kBytesOffset = kPackedOffset + kMaxBatchBytes + 4;
static_assert(kBytesOffset + 256 + 16 <= kLzwTableBytes, "the decoder's tables fit the table area");

inline bool Overlap(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) {
  const uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
  return an > 0 && bn > 0 && a0 < b0 + bn && b0 < a0 + an;
}

// Copies n bytes in 16-byte steps; each step loads before it stores, so a
// source that runs into the destination is fine as long as the n wanted
// bytes lie before it. Writes up to 15 bytes beyond n.
inline void CopyWide(uint8_t* dst, const uint8_t* src, uint32_t n) {
  uint8_t* const end = dst + n;
  do {
    uint8_t step[16];
    std::memcpy(step, src, 16);
    std::memcpy(dst, step, 16);
    src += 16;
    dst += 16;
  } while (dst < end);
}
}  // namespace

int32_t LzwDecode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                  int32_t plainLength) {
  if (plainLength <= 0) return 0;
  // The entries are trusted because nothing but this call writes them: an
  // output inside the tables (or the input) would break that.
  if (Overlap(output, uint32_t(plainLength), tableArea, kLzwTableBytes) ||
      Overlap(output, uint32_t(plainLength), coded, codedSize > 0 ? uint32_t(codedSize) : 0) ||
      Overlap(coded, codedSize > 0 ? uint32_t(codedSize) : 0, tableArea, kLzwTableBytes))
    return kLzwBadOutput;
  uint8_t* const starts = tableArea + kStartOffset;
  uint8_t* const lengths = tableArea + kLengthOffset;
  uint8_t* const packed = tableArea + kPackedOffset;
  uint8_t* const bytes = tableArea + kBytesOffset;
  for (uint32_t k = 0; k < 256; ++k) {
    bytes[k] = uint8_t(k);
    Put<uint32_t>(starts + 4 * k, k);
    Put<uint16_t>(lengths + 2 * k, 1);
  }
  std::memset(bytes + 256, 0, 16);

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
    for (uint32_t j = 0, bit = 0; j < usable; ++j, bit += width) {
      const uint32_t x = (Load32(packed + (bit >> 3)) >> (bit & 7)) & mask;
      // Every code refers to a single byte or to an entry already begun in
      // this period, whose string lies before the output position (or, for
      // the entry the previous code began, ends one byte past it).
      if (x >= next) return kLzwBadCode;
      // Single bytes are entries too, whose strings lie in the byte table.
      const uint32_t start = Get<uint32_t>(starts + 4 * x);
      const uint32_t length = Get<uint16_t>(lengths + 2 * x);
      const uint8_t* const src = (x < kFirstCode ? bytes : output) + start;
      uint8_t* const dst = output + done;
      const uint32_t left = total - done;
      if (length + 16 <= left) {
        if (length <= 16) {
          uint8_t step[16];
          std::memcpy(step, src, 16);
          std::memcpy(dst, step, 16);
        } else {
          CopyWide(dst, src, length);
        }
      } else {
        // Near the end: exactly what is left, never beyond the output.
        const uint32_t n = length < left ? length : left;
        for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];
      }
      // The entry the previous code began ends in its own first byte, which
      // the copy could not have seen yet.
      if (x == next - 1 && length <= left) dst[length - 1] = src[0];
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
