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
// A new pair goes last in its chain, behind the older and mostly busier ones;
// with registers to spare (kManyRegisters), a pair found behind another moves
// to the head, so that the pairs in use come first.
constexpr uint32_t kChainBits = 14;
constexpr uint32_t kChains = 1u << kChainBits;
constexpr uint32_t kHeadBytes = kChains * 2;
constexpr uint32_t kRecBytes = (kCodeLimit - kFirstCode) * 3;
static_assert(kCodeLimit <= kChains, "the chain and the byte must give back the prefix");
static_assert(kHeadBytes + kRecBytes + 4 <= kLzwTableBytes, "a record is read as four bytes");

inline uint32_t Spread(uint32_t c) { return (c * 0x9E3779B1u) >> (32 - kChainBits); }

// The coding loop carries more state where the processor has the registers
// for it (64-bit x86: sixteen); with the eight of 32-bit x86 that state
// spills onto the stack, and the plain loop is the faster one.
constexpr bool kManyRegisters = sizeof(void*) >= 8;
inline uint32_t ByteOf(uint32_t r) { return r & 0xFF; }
inline uint32_t LinkOf(uint32_t r) { return (r >> 8) & 0xFFFF; }

// Packs n codes (at most a batch) at width bits, least significant bit first;
// returns the bytes written. A whole batch is 32·width bytes, a multiple of
// four, so only a short last batch ends in single bytes.
[[gnu::noinline]] uint32_t Pack(const uint16_t* codes, uint32_t n, uint32_t width, uint8_t* out) {
  uint64_t acc = 0;
  uint32_t bits = 0, at = 0;
  for (uint32_t k = 0; k < n; ++k) {
    acc |= uint64_t(codes[k]) << bits;
    bits += width;
    if (bits >= 32) {
      Store32(out + at, uint32_t(acc));
      at += 4;
      acc >>= 32;
      bits -= 32;
    }
  }
  for (; bits > 0; bits = bits > 8 ? bits - 8 : 0, acc >>= 8) out[at++] = uint8_t(acc);
  return at;
}

// One block being coded: its dictionary and its place in the input. Kept in
// locals of the coding loop (never addressed), so that its fields live in
// registers however the tables and the output are written; the codes staged
// for the batch in hand lie in an array of their own.
struct Coder {
  uint8_t* head;   // the records follow the heads
  const uint8_t* p;     // the byte in hand
  const uint8_t* last;  // the last byte, which Result takes
  uint8_t* output;
  uint16_t* stage;
  int32_t length;
  int32_t out;     // bytes written, header included
  uint32_t w;      // the code of the string before it
  uint32_t code;   // the head of the chain of (w, byte in hand)
  uint32_t next;   // next free code
  uint32_t staged;
  uint32_t batch;  // position of the batch in hand within its period
  bool givenUp;

  [[gnu::always_inline]] void Start(uint8_t* tableArea, const uint8_t* in, int32_t n, uint8_t* o, uint16_t* st) {
    head = tableArea;
    p = in + 1;
    last = in + n - 1;
    output = o;
    stage = st;
    length = n;
    out = 2;
    w = in[0];
    next = kFirstCode;
    staged = 0;
    batch = 0;
    givenUp = false;
    std::memset(head, 0, kHeadBytes);
    code = n > 1 ? HeadOf(w ^ Spread(in[1])) : 0;
    output[0] = uint8_t(n);
    output[1] = uint8_t(n >> 8);
  }

  uint8_t* RecAt(size_t code) const { return head + (kHeadBytes - 3 * kFirstCode) + 3 * code; }
  uint32_t RecOf(uint32_t code) const { return Get<uint32_t>(RecAt(code)); }
  uint32_t HeadOf(size_t chain) const { return Get<uint16_t>(head + 2 * chain); }

  // Walks a chain from code for the record of byte c; returns the code found
  // (0 if none) and in *tail the last code of the chain when none is.
  [[gnu::always_inline]] uint32_t Find(uint32_t c, uint32_t code, uint32_t* tail) const {
    uint32_t prev = 0;
    while (code != 0) {
      const uint32_t r = RecOf(code);
      if (ByteOf(r) == c) break;
      prev = code;
      code = LinkOf(r);
    }
    *tail = prev;
    return code;
  }

  // Stages a code; false once the coded form has passed the block's length.
  // The coded form only grows, so the block is given up at the first batch
  // that takes it past.
  [[gnu::always_inline]] bool Emit(uint32_t code) {
    stage[staged] = uint16_t(code);
    if (++staged < kBatchCodes) return true;
    out += int32_t(Pack(stage, kBatchCodes, kBatchWidth[batch], output + out));
    staged = 0;
    if (++batch == kPeriodBatches) batch = 0;
    return out <= length;
  }

  // Takes every byte but the last, or gives the block up (givenUp). The
  // pairs found run in a loop of their own, which holds only what a found
  // pair needs; p, w and code stay in locals meanwhile.
  [[gnu::always_inline]] void Run() {
    const uint8_t* q = p;
    uint32_t v = w, at = code;
    // With registers to spare, the byte in hand and the next one, with their
    // spreads, are known a step ahead: after a miss, the lookups that follow
    // need them at once. With eight registers they would live on the stack.
    uint32_t c = q[0], d = q[1], sc = Spread(c), sd = Spread(d);
    for (;;) {
      uint32_t tail, altChain, altCode, e = 0, se = 0;
      for (;;) {
        if constexpr (kManyRegisters) {
          e = q + 2 <= last ? q[2] : 0;
          se = Spread(e);
        } else {
          c = q[0], d = q[1], sd = Spread(d);
        }
        // The pair a miss here would start next, looked up before it is
        // known to be needed, so that the miss does not wait for it.
        altChain = c ^ sd;
        altCode = HeadOf(altChain);
        const uint32_t found = Find(c, at, &tail);
        ++q;
        if (found == 0) break;
        if (kManyRegisters && tail != 0) [[unlikely]] {
          // Found behind another pair: it moves to the head of its chain,
          // where the next lookup of it takes no step along the chain.
          Put<uint16_t>(RecAt(tail) + 1, uint16_t(LinkOf(RecOf(found))));
          Put<uint16_t>(RecAt(found) + 1, uint16_t(at));
          Put<uint16_t>(head + 2 * size_t(v ^ sc), uint16_t(found));
        }
        v = found;
        at = HeadOf(v ^ sd);
        if (q == last) {
          p = q, w = v, code = at;
          return;
        }
        c = d, d = e, sc = sd, sd = se;
      }
      // A new entry goes last in its chain. The 4-byte store spills one
      // byte into the next record, which is written before it can be found.
      Put<uint32_t>(RecAt(next), c);
      if (tail != 0) {
        Put<uint16_t>(RecAt(tail) + 1, uint16_t(next));
      } else {
        const uint32_t chain = v ^ (kManyRegisters ? sc : Spread(c));
        Put<uint16_t>(head + 2 * size_t(chain), uint16_t(next));
        if (altChain == chain) altCode = next;
      }
      if (!Emit(v)) {
        givenUp = true;
        return;
      }
      v = c;
      at = altCode;
      if (++next == kCodeLimit) {
        // 7936 codes: the dictionary starts again, right at a batch boundary.
        next = kFirstCode;
        std::memset(head, 0, kHeadBytes);
        at = 0;
      }
      if (q == last) {
        p = q, w = v, code = at;
        return;
      }
      c = d, d = e, sc = sd, sd = se;
    }
  }

  // Once Run has taken its bytes: the last byte, then the final batch.
  [[gnu::always_inline]] int32_t Result() {
    if (givenUp) return kPushLonger;
    // The last byte: found, it extends the string; not found, it follows
    // the string as a code of its own (its dictionary entry would never be
    // used).
    if (p == last) {
      const uint32_t c = *last;
      uint32_t tail;
      const uint32_t found = Find(c, HeadOf(w ^ Spread(c)), &tail);
      if (found != 0) {
        w = found;
      } else {
        if (!Emit(w)) return kPushLonger;
        w = c;
      }
    }
    if (!Emit(w)) return kPushLonger;
    out += int32_t(Pack(stage, staged, kBatchWidth[batch], output + out));
    return out > length ? kPushLonger : out;
  }
};
}  // namespace

int32_t LzwEncode(uint8_t* tableArea, const uint8_t* input, int32_t length, uint8_t* output) {
  if (length < 1) return kPushTooShort;
  uint16_t stage[kBatchCodes];
  Coder k;
  k.Start(tableArea, input, length, output, stage);
  if (k.p < k.last) k.Run();
  return k.Result();
}
}  // namespace zr
