// The LZW decoder. Every dictionary string is a stretch of the output already
// written (the string of the code that defined it plus the next byte), so an
// entry is kept as (where its string starts, its length) and expanded with
// one copy instead of a walk along a prefix chain.
#include <cstring>

#include "codec/codec.h"
#include "codec/lzw_format.h"

namespace zr {
namespace {
using namespace lzw;

// Where a string starts, in 32 bits. A 32-bit build keeps its address, so a
// copy needs no base and the loop one register less; a 64-bit build keeps its
// offset from the output, or for a single byte from the byte table.
constexpr bool kAddresses = sizeof(uintptr_t) == 4;

// Table area of the decoder: the starts of the entries' strings (32 bits
// each), their lengths (16 bits each: no string of a period is longer than
// 7937 bytes), the packed bytes of a batch that the input ends in, with
// zeros behind them, and the 256 single bytes, as a source for copies like
// any other string (16 bytes of slack behind them, since copies move 16 at
// once).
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
// bytes lie at least 16 bytes before it. Writes up to 15 bytes beyond n.
inline void CopyWide(uint8_t* dst, const uint8_t* src, uintptr_t n) {
  uint8_t* const end = dst + n;
  do {
    uint8_t step[16];
    std::memcpy(step, src, 16);
    std::memcpy(dst, step, 16);
    src += 16;
    dst += 16;
  } while (dst < end);
}

// Decoding state carried from batch to batch. Positions in the output are
// addresses on a 32-bit build, offsets from the output on a 64-bit one.
struct State {
  uint8_t* table;
  uint8_t* output;
  uintptr_t at;     // where the next string goes
  uintptr_t end;    // the output's end
  uintptr_t bound;  // a string that would end here or beyond takes the exact way
  uintptr_t last;   // the entry the previous code began: the next free code - 1
};

enum : int32_t { kGoOn = -1 };

[[gnu::always_inline]] inline uint8_t* Destination(const State& s) {
  return kAddresses ? reinterpret_cast<uint8_t*>(s.at) : s.output + s.at;
}

[[gnu::always_inline]] inline const uint8_t* Source(const State& s, uintptr_t x, uint32_t start) {
  if (kAddresses) return reinterpret_cast<const uint8_t*>(uintptr_t(start));
  return (x < kFirstCode ? s.table + kBytesOffset : s.output) + start;
}

// The entry the code at s.at begins: its string, plus the next code's first byte.
// last is the entry the previous code began.
[[gnu::always_inline]] inline void Begin(State& s, uintptr_t last, uintptr_t length) {
  Put<uint32_t>(s.table + kStartOffset + 4 * (last + 1), uint32_t(s.at));
  Put<uint16_t>(s.table + kLengthOffset + 2 * (last + 1), uint16_t(length + 1));
  s.at += length;
}

// The end of the output: exactly what is left of a string, never beyond.
// kGoOn, or 0 once the output is full. A byte-wise copy needs no care for
// the string of the entry the previous code began: its last byte is the
// first byte this copy writes.
[[gnu::always_inline]] inline int32_t NearEnd(State& s, uintptr_t last, const uint8_t* src, uintptr_t length) {
  uint8_t* const dst = Destination(s);
  const uintptr_t left = s.end - s.at;
  const uintptr_t n = length < left ? length : left;
  for (uintptr_t k = 0; k < n; ++k) dst[k] = src[k];
  if (length >= left) return 0;
  Begin(s, last, length);
  return kGoOn;
}

// One code whose entry lies before the one the previous code began (or
// that entry itself, when Last): kGoOn, or the call's result.
template <bool Last>
[[gnu::always_inline]] inline int32_t Expand(State& s, uintptr_t last, uintptr_t x) {
  const uintptr_t length = Get<uint16_t>(s.table + kLengthOffset + 2 * x);
  const uint8_t* const src = Source(s, x, Get<uint32_t>(s.table + kStartOffset + 4 * x));
  if (s.at + length >= s.bound) [[unlikely]]
    return NearEnd(s, last, src, length);
  uint8_t* const dst = Destination(s);
  if (length <= 16) {
    uint8_t step[16];
    std::memcpy(step, src, 16);
    std::memcpy(dst, step, 16);
  } else {
    CopyWide(dst, src, length);
  }
  // The entry the previous code began ends in its own first byte, which
  // the copy could not have seen yet.
  if (Last) dst[length - 1] = src[0];
  Begin(s, last, length);
  return kGoOn;
}

// One code, with last the entry the previous code began: kGoOn, or the
// call's result (0 once the output is full).
[[gnu::always_inline]] inline int32_t Step(State& s, uintptr_t last, uintptr_t x) {
  // Every code refers to a single byte or to an entry already begun in
  // this period, whose string lies before the output position (or, for
  // the entry the previous code began, ends one byte past it). At a
  // period's start the last single byte takes the second way, which
  // writes its one byte twice.
  if (x >= last) [[unlikely]] {
    if (x > last) return kLzwBadCode;
    return Expand<true>(s, last, x);
  }
  return Expand<false>(s, last, x);
}

// A whole batch of width W, read straight from the input: eight codes fill W
// bytes, each code taken from the 4 bytes that hold it within the group, so
// every offset and shift is a constant and nothing past the batch is read.
template <uint32_t W>
int32_t WholeBatch(State& state, const uint8_t* p) {
  constexpr uint32_t mask = (1u << W) - 1;
  // The state in locals for the batch: the output's stores could otherwise
  // be taken for stores into it, and it would be read back after each.
  // The entry count moves once per group: each code's own is the group's
  // plus a constant. After a fault the state is of no further use.
  State s = state;
  int32_t r = kGoOn;
  for (uint32_t g = 0; g < kBatchCodes / 8 && r == kGoOn; ++g, p += W, s.last += 8) {
#define ZR_CODE(k)                                                         \
  {                                                                        \
    constexpr uint32_t bit = (k) * W;                                      \
    constexpr uint32_t byte = bit / 8 + 4 <= W ? bit / 8 : W - 4;          \
    const uint32_t x = (Load32(p + byte) >> (bit - 8 * byte)) & mask;      \
    if ((r = Step(s, s.last + (k), x)) != kGoOn) break;                    \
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
// Where this file is built to take a 16-byte aligned stack for granted
// (ZRV2_CODEC_ALIGNED_STACK), only LzwDecode, which callers reach with
// whatever alignment they keep, realigns it, and the loops below keep the
// register a realignment costs. plainLength is above 0.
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
  const uintptr_t total = uint32_t(plainLength);
  State s{tableArea, output, 0, total, 0, kFirstCode - 1};
  if (kAddresses) {
    s.at = reinterpret_cast<uintptr_t>(output);
    s.end = s.at + total;
  }
  // A copy may run 15 bytes beyond its string. Below 16 bytes, or with an
  // output too close to the top of the address space for the test's sums,
  // the bound stays 0 and every string takes the exact way.
  if (total >= 16 && s.end <= UINTPTR_MAX - 65536) s.bound = s.end - 15;
  for (uint32_t k = 0; k < 256; ++k) {
    bytes[k] = uint8_t(k);
    Put<uint32_t>(tableArea + kStartOffset + 4 * k, kAddresses ? uint32_t(reinterpret_cast<uintptr_t>(bytes + k)) : k);
    Put<uint16_t>(tableArea + kLengthOffset + 2 * k, 1);
  }
  std::memset(bytes + 256, 0, 16);

  const uint32_t inputEnd = codedSize > 2 ? uint32_t(codedSize) : 2;
  uint32_t in = 2;  // the header holds the plain length, which the caller gives
  for (;;) {
    const uint32_t width = kBatchWidth[(s.last + 1 - kFirstCode) / kBatchCodes];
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
    } else {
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
        const int32_t r = Step(s, s.last, x);
        if (r != kGoOn) return r;
        ++s.last;
      }
      if (usable < kBatchCodes) return kLzwInputEnd;
    }
    // A batch begins 256 entries, and a period ends with its last batch.
    if (s.last == kCodeLimit - 1) s.last = kFirstCode - 1;
  }
}
}  // namespace

#if ZRV2_CODEC_ALIGNED_STACK
[[gnu::force_align_arg_pointer]]
#endif
int32_t LzwDecode(uint8_t* tableArea, const uint8_t* coded, int32_t codedSize, uint8_t* output,
                  int32_t plainLength) {
  if (plainLength <= 0) return 0;
  return Decode(tableArea, coded, codedSize, output, plainLength);
}
}  // namespace zr
