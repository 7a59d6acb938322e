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

// Table area of the decoder: one 32-bit word per entry, the start of its
// string in the output above the string's length (13 bits: no string of a
// period is longer than 7937 bytes), so that a code costs one load and one
// store; the packed bytes of a batch that the input ends in, with zeros behind
// them; and the 256 single bytes, as a source for copies like any other
// string (16 bytes of slack behind them, since copies move 16 at once).
constexpr uint32_t kLengthBits = 13;
constexpr uint32_t kEntryOffset = 0;
constexpr uint32_t kPackedOffset = kEntryOffset + kCodeLimit * 4;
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

inline uint64_t Load64(const uint8_t* p) {
  return uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32;
}

// Decoding state carried from batch to batch. The single bytes lie at a
// fixed place behind the entries, so the entries' base reaches them too.
struct State {
  uint8_t* entries;
  uint8_t* output;
  uint32_t total;
  uint32_t done;
  uint32_t next;
};

enum : int32_t { kGoOn = -1 };

// The end of the output: exactly what is left of a string, never beyond.
// kGoOn, or 0 once the output is full.
[[gnu::always_inline]] inline int32_t ExpandNearEnd(State& s, uint32_t x, const uint8_t* src, uint32_t length) {
  uint8_t* const dst = s.output + s.done;
  const uint32_t left = s.total - s.done;
  const uint32_t n = length < left ? length : left;
  for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];
  if (x == s.next - 1 && length <= left) dst[length - 1] = src[0];
  if (length >= left) return 0;
  Put<uint32_t>(s.entries + 4 * s.next, s.done << kLengthBits | (length + 1));
  s.done += length;
  if (++s.next == kCodeLimit) s.next = kFirstCode;
  return kGoOn;
}

// One code: kGoOn, or the call's result (0 once the output is full).
[[gnu::always_inline]] inline int32_t Expand(State& s, uint32_t x) {
  // Every code refers to a single byte or to an entry already begun in
  // this period, whose string lies before the output position (or, for
  // the entry the previous code began, ends one byte past it).
  if (x >= s.next) return kLzwBadCode;
  // Single bytes are entries too, whose strings lie in the byte table.
  const uint32_t entry = Get<uint32_t>(s.entries + 4 * x);
  const uint32_t start = entry >> kLengthBits, length = entry & ((1u << kLengthBits) - 1);
  const uint8_t* const src = (x < kFirstCode ? s.entries + (kBytesOffset - kEntryOffset) : s.output) + start;
  if (length + 16 > s.total - s.done) [[unlikely]]
    return ExpandNearEnd(s, x, src, length);
  uint8_t* const dst = s.output + s.done;
  if (length <= 16) {
    uint8_t step[16];
    std::memcpy(step, src, 16);
    std::memcpy(dst, step, 16);
  } else {
    CopyWide(dst, src, length);
  }
  // The entry the previous code began ends in its own first byte, which
  // the copy could not have seen yet.
  if (x == s.next - 1) dst[length - 1] = src[0];
  // The entry this code begins: its string, plus the next code's first byte.
  Put<uint32_t>(s.entries + 4 * s.next, s.done << kLengthBits | (length + 1));
  s.done += length;
  if (++s.next == kCodeLimit) s.next = kFirstCode;
  return kGoOn;
}

// A whole batch of width W, read straight from the input: eight codes fill W
// bytes, taken as the group's first and last 8 bytes, so every shift is a
// constant and nothing past the batch is read.
template <uint32_t W>
int32_t WholeBatch(State& state, const uint8_t* p) {
  constexpr uint32_t mask = (1u << W) - 1;
  // The state in locals for the batch: the output's stores could otherwise
  // be taken for stores into it, and it would be read back after each.
  State s = state;
  int32_t r = kGoOn;
  for (uint32_t g = 0; g < kBatchCodes / 8 && r == kGoOn; ++g, p += W) {
    const uint64_t lo = Load64(p);
    const uint64_t hi = Load64(p + W - 8);  // the group's last 8 bytes
#define ZR_CODE(k)                                                                          \
  {                                                                                         \
    constexpr uint32_t bit = (k) * W;                                                       \
    const uint32_t x = bit + W <= 64 ? uint32_t(lo >> bit) & mask                           \
                                     : uint32_t(hi >> (bit - (W * 8 - 64))) & mask;          \
    if ((r = Expand(s, x)) != kGoOn) break;                                                 \
  }
    do {
      ZR_CODE(0) ZR_CODE(1) ZR_CODE(2) ZR_CODE(3) ZR_CODE(4) ZR_CODE(5) ZR_CODE(6) ZR_CODE(7)
    } while (false);
#undef ZR_CODE
  }
  state = s;
  return r;
}
// The decode proper, out of line behind the entry point: a function of the
// file's own, so the compiler is free in how it takes its arguments, and it
// keeps its loops' values in registers better than with the entry's own test
// in the same body (measured faster on both the 64-bit and the 32-bit build).
// plainLength is above 0.
[[gnu::noinline]] int32_t Decode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                                 int32_t plainLength) {
  // The entries are trusted because nothing but this call writes them: an
  // output inside the tables (or the input) would break that.
  if (Overlap(output, uint32_t(plainLength), tableArea, kLzwTableBytes) ||
      Overlap(output, uint32_t(plainLength), coded, codedSize > 0 ? uint32_t(codedSize) : 0) ||
      Overlap(coded, codedSize > 0 ? uint32_t(codedSize) : 0, tableArea, kLzwTableBytes))
    return kLzwBadOutput;
  uint8_t* const packed = tableArea + kPackedOffset;
  uint8_t* const bytes = tableArea + kBytesOffset;
  State s{tableArea + kEntryOffset, output, uint32_t(plainLength), 0, kFirstCode};
  for (uint32_t k = 0; k < 256; ++k) {
    bytes[k] = uint8_t(k);
    Put<uint32_t>(s.entries + 4 * k, k << kLengthBits | 1);
  }
  std::memset(bytes + 256, 0, 16);

  const uint32_t inputEnd = codedSize > 2 ? uint32_t(codedSize) : 2;
  uint32_t in = 2;  // the header holds the plain length, which the caller gives
  for (;;) {
    const uint32_t width = kBatchWidth[(s.next - kFirstCode) / kBatchCodes];
    const uint32_t batchBytes = 32 * width;
    if (in < inputEnd && inputEnd - in >= batchBytes) {
      const uint8_t* const p = coded + in;
      in += batchBytes;
      int32_t r;
      switch (width) {
        case 9: r = WholeBatch<9>(s, p); break;
        case 10: r = WholeBatch<10>(s, p); break;
        case 11: r = WholeBatch<11>(s, p); break;
        case 12: r = WholeBatch<12>(s, p); break;
        default: r = WholeBatch<13>(s, p); break;
      }
      if (r != kGoOn) return r;
      continue;
    }
    // The last batches of the input: copied, with zeros behind them, and
    // only the codes that lie within the coded input are used.
    const uint32_t mask = (1u << width) - 1;
    const uint32_t have = in < inputEnd ? (inputEnd - in < batchBytes ? inputEnd - in : batchBytes) : 0;
    if (have > 0) std::memcpy(packed, coded + in, have);
    std::memset(packed + have, 0, batchBytes + 4 - have);
    const uint32_t usable = have == batchBytes ? kBatchCodes : have * 8 / width;
    in += batchBytes;
    for (uint32_t j = 0, bit = 0; j < usable; ++j, bit += width) {
      const uint32_t x = (Load32(packed + (bit >> 3)) >> (bit & 7)) & mask;
      const int32_t r = Expand(s, x);
      if (r != kGoOn) return r;
    }
    if (usable < kBatchCodes) return kLzwInputEnd;
  }
}
}  // namespace

int32_t LzwDecode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                  int32_t plainLength) {
  if (plainLength <= 0) return 0;
  return Decode(tableArea, coded, codedSize, output, plainLength);
}
}  // namespace zr
