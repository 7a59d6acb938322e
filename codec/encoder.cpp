// The LZW encoder. The dictionary lookup is a chained hash of the (prefix
// code, byte) pair over the table area; the coded block depends only on the
// dictionary's contents, never on how it is looked up.
#include <cstring>

#include "codec/codec.h"
#include "codec/lzw_format.h"

namespace zr {
namespace {
using namespace lzw;

// Table area of the encoder: the heads of 16384 chains, two bytes each (0
// ends a chain: every dictionary code is at least 256), then a three-byte
// record per dictionary code: its byte, then the code after it in its chain.
// Pair (w, c) lives in chain w ^ Spread(c); as w is below 8192, the chain and
// the byte give back w, so the byte is all a record has to hold to tell the
// pairs of a chain apart. A chain thus holds at most one pair per byte value,
// and the chain of the next pair is one xor away from the code just found.
// A new pair goes last in its chain, behind the older and mostly busier ones.
constexpr uint32_t kChainBits = 14;
constexpr uint32_t kChains = 1u << kChainBits;
constexpr uint32_t kHeadBytes = kChains * 2;
constexpr uint32_t kRecBytes = (kCodeLimit - kFirstCode) * 3;
static_assert(kCodeLimit <= kChains, "the chain and the byte must give back the prefix");
static_assert(kHeadBytes + kRecBytes + 4 <= kLzwTableBytes, "a record is read as four bytes");

inline uint32_t Spread(uint32_t c) { return (c * 0x9E3779B1u) >> (32 - kChainBits); }
inline uint32_t ChainOf(uint32_t w, uint32_t c) { return w ^ Spread(c); }
inline uint32_t ByteOf(uint32_t r) { return r & 0xFF; }
inline uint32_t LinkOf(uint32_t r) { return (r >> 8) & 0xFFFF; }
}  // namespace

int32_t LzwEncode(uint8_t* tableArea, const uint8_t* input, int32_t length, uint8_t* output) {
  if (length < 1) return kPushTooShort;
  uint8_t* const head = tableArea;
  uint8_t* const recs = tableArea + kHeadBytes - 3 * kFirstCode;  // indexed by code
  std::memset(head, 0, kHeadBytes);

  output[0] = uint8_t(length);
  output[1] = uint8_t(length >> 8);

  // Codes go straight into the output, least significant bit first. A full
  // batch is 256·W bits, a multiple of 32, so the accumulator is empty at
  // every batch boundary and each batch starts on a byte boundary.
  uint64_t acc = 0;
  uint32_t bits = 0;
  int32_t out = 2;
  uint32_t inBatch = 0;
  uint32_t batch = 0;  // position of the batch within its period
  uint32_t width = kBatchWidth[0];
  bool overLimit = false;
  auto emit = [&](uint32_t code) {
    acc |= uint64_t(code) << bits;
    bits += width;
    // The low word is stored on every code and kept only once it is full, so
    // that no branch depends on where the code boundaries fall.
    Store32(output + out, uint32_t(acc));
    const uint32_t full = bits >= 32;
    out += int32_t(4 * full);
    acc >>= 32 * full;
    bits -= 32 * full;
    // The coded form only grows: once past the block it stays past, so the
    // block is given up at the first word that passes it.
    if (out > length) overLimit = true;
    if (++inBatch == kBatchCodes) {
      inBatch = 0;
      if (++batch == kPeriodBatches) batch = 0;
      width = kBatchWidth[batch];
    }
  };

  uint32_t w = input[0];
  uint32_t next = kFirstCode;
  // Walks the chain from code for the record of byte c; returns the code
  // found (0 if none) and in *last the last code of the chain when none is.
  auto find = [&](uint32_t c, uint32_t code, uint32_t* last) {
    uint32_t prev = 0;
    while (code != 0) {
      const uint32_t r = Get<uint32_t>(recs + 3 * code);
      if (ByteOf(r) == c) break;
      prev = code;
      code = LinkOf(r);
    }
    *last = prev;
    return code;
  };
  if (length > 1) {
    uint32_t c = input[1];
    uint32_t chain = ChainOf(w, c);
    uint32_t code = Get<uint16_t>(head + 2 * chain);
    const int32_t last = length - 1;
    for (int32_t i = 1;;) {
      uint32_t tail;
      if (i == last) {
        code = find(c, code, &tail);
        if (code != 0) {
          w = code;
        } else {
          emit(w);
          if (overLimit) return kPushLonger;
          w = c;
        }
        break;
      }
      // The pair a miss here would start next, looked up before it is known
      // to be needed, so that the miss does not wait for it.
      const uint32_t d = input[i + 1];
      const uint32_t altChain = ChainOf(c, d);
      uint32_t altCode = Get<uint16_t>(head + 2 * altChain);
      code = find(c, code, &tail);
      ++i;
      if (code != 0) {
        w = code;
        c = d;
        chain = ChainOf(w, c);
        code = Get<uint16_t>(head + 2 * chain);
        continue;
      }
      // A new entry goes last in its chain. The 4-byte store spills one byte
      // into the next record, which is written before it can be found.
      Put<uint32_t>(recs + 3 * next, c);
      if (tail != 0) {
        Put<uint16_t>(recs + 3 * tail + 1, uint16_t(next));
      } else {
        Put<uint16_t>(head + 2 * chain, uint16_t(next));
        if (altChain == chain) altCode = next;
      }
      emit(w);
      if (overLimit) return kPushLonger;
      w = c;
      c = d;
      chain = altChain;
      code = altCode;
      if (++next == kCodeLimit) {
        // 7936 codes: the dictionary starts again, right at a batch boundary.
        next = kFirstCode;
        std::memset(head, 0, kHeadBytes);
        code = 0;
      }
    }
  }
  emit(w);
  if (overLimit) return kPushLonger;
  while (bits > 0) {
    output[out++] = uint8_t(acc);
    acc >>= 8;
    bits = bits > 8 ? bits - 8 : 0;
  }
  return out > length ? kPushLonger : out;
}

void LzwEncodePair(const LzwBlock& first, const LzwBlock& second, int32_t results[2]) {
  results[0] = LzwEncode(first.tableArea, first.input, first.length, first.output);
  results[1] = LzwEncode(second.tableArea, second.input, second.length, second.output);
}
}  // namespace zr
