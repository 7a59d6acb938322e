// The LZW encoder. The dictionary lookup is a chained hash of the (prefix
// code, byte) pair over the table area; the coded block depends only on the
// dictionary's contents, never on how it is looked up.
#include <algorithm>
#include <cstddef>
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
// Zeroes a table of the coder (a multiple of four bytes). The 32-bit build's
// C runtime may clear four bytes a store; the string store clears in the
// widest stores the processor has.
inline void Clear(uint8_t* table, uint32_t bytes) {
#if defined(__GNUC__) && defined(__i386__)
  uint32_t words = bytes / 4;
  asm volatile("rep stosl" : "+D"(table), "+c"(words) : "a"(0u) : "memory");
#else
  std::memset(table, 0, bytes);
#endif
}
inline uint32_t ByteOf(uint32_t r) { return r & 0xFF; }
inline uint32_t LinkOf(uint32_t r) { return (r >> 8) & 0xFFFF; }

// Packs n codes (at most a batch), code(k) the k-th, at width bits, least
// significant bit first; returns the bytes written. A whole batch is
// 32·width bytes, a multiple of four, so only a short last batch ends in
// single bytes. With 64-bit registers the bits gather four bytes at a time;
// with 32-bit ones, whose 64-bit shifts take several instructions, two.
template <typename CodeAt>
[[gnu::always_inline]] inline uint32_t PackCodes(CodeAt code, uint32_t n, uint32_t width, uint8_t* out) {
  uint32_t bits = 0, at = 0;
  if constexpr (kManyRegisters) {
    uint64_t acc = 0;
    for (uint32_t k = 0; k < n; ++k) {
      acc |= uint64_t(code(k)) << bits;
      bits += width;
      if (bits >= 32) {
        Store32(out + at, uint32_t(acc));
        at += 4;
        acc >>= 32;
        bits -= 32;
      }
    }
    for (; bits > 0; bits = bits > 8 ? bits - 8 : 0, acc >>= 8) out[at++] = uint8_t(acc);
  } else {
    uint32_t acc = 0;  // fewer than 16 bits pending before a code, at most 13 in a code
    for (uint32_t k = 0; k < n; ++k) {
      acc |= code(k) << bits;
      bits += width;
      if (bits >= 16) {
        out[at] = uint8_t(acc);
        out[at + 1] = uint8_t(acc >> 8);
        at += 2;
        acc >>= 16;
        bits -= 16;
      }
    }
    for (; bits > 0; bits = bits > 8 ? bits - 8 : 0, acc >>= 8) out[at++] = uint8_t(acc);
  }
  return at;
}

[[gnu::noinline]] uint32_t Pack(const uint16_t* codes, uint32_t n, uint32_t width, uint8_t* out) {
  return PackCodes([codes](uint32_t k) -> uint32_t { return codes[k]; }, n, width, out);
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
    Clear(head, kHeadBytes);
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
        Clear(head, kHeadBytes);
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

namespace {
// The pair encoder: two blocks coded in one loop, so that the dictionary walk
// of one overlaps the other's. A step over a byte has no branch but a rare
// one: the byte is looked up with a fixed set of loads, and whether it was
// found only selects values (the next string's code, the entry written, the
// code counted) instead of choosing a path, so the end of a string costs no
// mispredicted branch, and the two blocks' steps overlap in the processor.
//
// A stream's area: 8192 buckets of three 4-byte entries (16 bytes apart), one
// bucket per chain w ^ Spread(c) (as above, the chain and the byte give back
// the prefix), each entry (c | 256) << 17 | code << 4, 0 when empty; the
// entries of a bucket fill in order. A new pair of a full bucket goes to the
// overflow chain of its bucket, linked through the codes: the rare branch.
// Codes are held times 16 (kScale) while a stream steps, so that a code
// found is at once the byte offset of the next bucket. The codes of the batch
// in hand are staged at next & 255: next, the next free code, also counts the
// codes of the period.
constexpr uint32_t kScale = 4;
constexpr uint32_t kEntries = 3;
constexpr uint32_t kBucketBytes = 1u << kScale;  // one bucket: three entries and a spare

constexpr uint32_t kBuckets = kCodeLimit;
constexpr uint32_t kCheckShift = 13 + kScale;
constexpr uint32_t kFullShift = kCheckShift + 8;  // the mark every entry has
constexpr uint32_t kScaledLimit = kCodeLimit << kScale;
constexpr uint32_t kOverflowAt = kBuckets * kBucketBytes;  // a head per bucket, 2 bytes each
constexpr uint32_t kLinkAt = kOverflowAt + kBuckets * 2;   // per code: the next code of its chain
constexpr uint32_t kByteAt = kLinkAt + kCodeLimit * 2;     // per code: its byte
constexpr uint32_t kStageAt = kByteAt + kCodeLimit;        // 256 staged codes, scaled, 4 bytes each
constexpr uint32_t kStreamBytes = kStageAt + kBatchCodes * 4;
constexpr uint32_t kClearBytes = kLinkAt;  // buckets and overflow heads
static_assert(2 * kStreamBytes == kLzwPairTableBytes, "the pair's area holds two streams");

constexpr uint32_t ScaledSpread(uint32_t c) { return (c * 0x9E3779B1u) >> 19 << kScale; }  // 13 bits, scaled
constexpr uint32_t CheckOf(uint32_t c) { return (c | 256) << kCheckShift; }

// Packs n staged codes (scaled, 4 bytes each) as Pack does.
uint32_t PackScaled(const uint8_t* staged, uint32_t n, uint32_t width, uint8_t* out) {
  if constexpr (!kManyRegisters) {
    return PackCodes([staged](uint32_t k) { return Get<uint32_t>(staged + 4 * k) >> kScale; }, n, width, out);
  } else {
    uint16_t codes[kBatchCodes];
    for (uint32_t k = 0; k < n; ++k) codes[k] = uint16_t(Get<uint32_t>(staged + 4 * k) >> kScale);
    return Pack(codes, n, width, out);
  }
}

struct Stream {
  uint8_t* area;
  const uint8_t* in;
  uint8_t* output;
  int32_t length;
  int32_t out;
  uint32_t w;     // scaled, as the step holds it
  uint32_t next;
  bool givenUp;

  uint8_t* Stage() const { return area + kStageAt; }

  void Start(uint8_t* a, const uint8_t* input, int32_t n, uint8_t* o) {
    area = a;
    in = input;
    output = o;
    length = n;
    out = 2;
    w = uint32_t(input[0]) << kScale;
    next = kFirstCode;
    givenUp = false;
    Clear(area, kClearBytes);
    output[0] = uint8_t(n);
    output[1] = uint8_t(n >> 8);
  }

  // The overflow chain of bucket x (scaled) for byte c: its code, or 0.
  uint32_t FindOverflow(uint32_t x, uint32_t c) const {
    uint32_t code = Get<uint16_t>(area + kOverflowAt + 2 * (x >> kScale));
    while (code != 0 && area[kByteAt + code] != c) code = Get<uint16_t>(area + kLinkAt + 2 * code);
    return code;
  }

  // The code of pair (w, c), scaled, or 0.
  uint32_t Find(uint32_t w, uint32_t c) const {
    const uint32_t x = w ^ ScaledSpread(c);
    for (uint32_t k = 0; k < kEntries; ++k) {
      const uint32_t t = Get<uint32_t>(area + x + 4 * k) ^ CheckOf(c);
      if (t < kScaledLimit) return t;
    }
    return Get<uint32_t>(area + x + 4 * (kEntries - 1)) != 0 ? FindOverflow(x, c) << kScale : 0;
  }

  // Packs the full batch that next has just completed; false when the block
  // is given up. Starts the dictionary again after its last code.
  bool Batch() {
    const uint32_t batch = (next >> 8) - 2;
    out += int32_t(PackScaled(Stage(), kBatchCodes, kBatchWidth[batch], output + out));
    if (out > length) {
      givenUp = true;
      return false;
    }
    if (next == kCodeLimit) {
      next = kFirstCode;
      Clear(area, kClearBytes);
    }
    return true;
  }

  // The rare path of a step over byte c, whose state is now in w and next:
  // the new pair of a full bucket, found in the bucket's overflow chain or
  // added to it.
  [[gnu::noinline]] void Overflow(uint32_t c) {
    const uint32_t code = next - 1;
    // The string before c is the code just staged.
    const uint32_t x = Get<uint32_t>(Stage() + 4 * (code & 0xFF)) ^ ScaledSpread(c);
    const uint32_t found = FindOverflow(x, c);
    if (found != 0) {
      w = found << kScale;
      --next;
      return;
    }
    area[kByteAt + code] = uint8_t(c);
    uint8_t* head = area + kOverflowAt + 2 * (x >> kScale);
    Put<uint16_t>(area + kLinkAt + 2 * code, Get<uint16_t>(head));
    Put<uint16_t>(head, uint16_t(code));
  }

  // Once the steps have taken every byte but the last: the last byte, then
  // the final batch, which may take a code past a full batch.
  int32_t Result() {
    if (givenUp) return kPushLonger;
    uint32_t staged = next & 0xFF, batch = (next >> 8) - 1;
    uint8_t* stage = Stage();
    auto emit = [&](uint32_t code) {
      Put<uint32_t>(stage + 4 * staged, code);
      if (++staged < kBatchCodes) return true;
      out += int32_t(PackScaled(stage, kBatchCodes, kBatchWidth[batch], output + out));
      staged = 0;
      if (++batch == kPeriodBatches) batch = 0;
      return out <= length;
    };
    if (length > 1) {
      const uint32_t c = in[length - 1];
      const uint32_t found = Find(w, c);
      if (found != 0) {
        w = found;
      } else {
        if (!emit(w)) return kPushLonger;
        w = c << kScale;
      }
    }
    if (!emit(w)) return kPushLonger;
    out += int32_t(PackScaled(stage, staged, kBatchWidth[batch], output + out));
    return out > length ? kPushLonger : out;
  }
};

// v = t when t is a scaled code, with a conditional move: the compiler would
// rather branch, and that branch would mispredict at the end of every string.
[[gnu::always_inline]] inline void TakeCode(uint32_t& v, uint32_t t) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  asm("cmpl %2, %1\n\tcmovb %1, %0" : "+r"(v) : "r"(t), "i"(kScaledLimit) : "cc");
#else
  v = t < kScaledLimit ? t : v;
#endif
}

// Per byte value: its spread, scaled, and its check.
struct ByteKeys {
  uint32_t spread[256], check[256];
};
constexpr ByteKeys MakeByteKeys() {
  ByteKeys k{};
  for (uint32_t c = 0; c < 256; ++c) k.spread[c] = ScaledSpread(c), k.check[c] = CheckOf(c);
  return k;
}
constexpr ByteKeys kByteKeys = MakeByteKeys();

// One step of a stream over byte c, its state in v (the string's code,
// scaled) and n (the next free code), kept in the caller's locals. Returns
// true when the new pair's bucket is full: the stream's Overflow must then
// run before its next step. A batch completes when n reaches a multiple of
// 256; the caller sees to that.
[[gnu::always_inline]] inline bool Step(uint8_t* area, uint32_t& v, uint32_t& n, uint32_t c) {
  const uint32_t check = kByteKeys.check[c];
  uint8_t* b = area + (v ^ kByteKeys.spread[c]);
  uint32_t e[kEntries];
  for (uint32_t k = 0; k < kEntries; ++k) e[k] = Get<uint32_t>(b + 4 * k);
  uint32_t u = c << kScale;
  for (uint32_t k = kEntries; k-- > 0;) TakeCode(u, e[k] ^ check);
  const uint32_t last = e[kEntries - 1];
  const uint32_t found = u >> (8 + kScale);  // 0 for a new pair
  const uint32_t full = last >> kFullShift;  // 1 for a full bucket
  // A new pair takes the bucket's first empty entry; otherwise the last
  // entry is written back as it was (a found pair's bucket is not empty).
  uint32_t used = 0;
  for (uint32_t k = 0; k + 1 < kEntries; ++k) used += e[k] >> kFullShift;
  Put<uint32_t>(b + 4 * size_t(used), (found | full) == 0 ? (check | n << kScale) : last);
  Put<uint32_t>(area + kStageAt + 4 * size_t(n & 0xFF), v);
  n += found == 0;
  v = u;
  return full > found;
}

// Steps stream s over its bytes [from, length - 1) from its own state.
void Run(Stream& s, int32_t from) {
  uint8_t* area = s.area;
  uint32_t v = s.w, n = s.next;
  for (int32_t i = from; i < s.length - 1; ++i) {
    const uint32_t before = n;
    const bool full = Step(area, v, n, s.in[i]);
    if (__builtin_expect(full | ((n & 0xFF) == 0 && n != before), 0)) {
      s.w = v, s.next = n;
      if (full) s.Overflow(s.in[i]);
      if ((s.next & 0xFF) == 0 && s.next != before && !s.Batch()) return;
      v = s.w, n = s.next;
    }
  }
  s.w = v, s.next = n;
}

// The state of the pair's inner loop: both streams' strings and next codes,
// the byte in hand and where the stretch stops. full marks the streams whose
// last step needs their Overflow (1: the first, 2: the second) when the loop
// leaves that to its caller.
struct PairLoop {
  const uint8_t* p;
  const uint8_t* stop;
  std::ptrdiff_t apart;  // the second input's byte lies this far from p
  uint8_t* area;
  const ByteKeys* keys;
  uint32_t va, vb, na, nb;
  uint32_t full;
};

// Steps both streams over the bytes [p, stop), or up to and including the
// first byte whose step leaves a stream with a full bucket (marked in full,
// for the caller to finish the step); p ends past the last byte taken.
#if defined(__GNUC__) && defined(__i386__)
// 32-bit x86 has seven registers for the loop, too few for the compiler to
// keep the two strings' codes out of memory: it spills them, and each step
// then waits on a store and a load. The loop by hand keeps the strings, the
// byte pointer and the area in registers, and the rest (next codes, the
// stop, the second input's distance) on its own stack, where no chain
// waits on them. It saves and restores every register it uses beyond
// three scratch ones, so that it builds whatever the compiler keeps for
// itself (a frame pointer, a GOT pointer). It finishes the steps into full
// buckets itself, so it runs to the stop and marks nothing in full.
//
// Registers: esi the byte, edi the area, ebx and ebp the strings (scaled
// codes); eax, ecx, edx scratch. Stack: 0 na, 4 nb, 8 stop, 12 apart,
// 16 keys, 20 the loop's record, 24 a zero.
#if defined(__PIC__)
// No absolute addresses: the byte tables are reached through their address
// on the stack.
#define ZRV2_SPREAD(c, to) "movl 16(%%esp), " to "\n\tmovl (" to "," c ",4), " to "\n\t"
#define ZRV2_CHECK(c, to) "movl 16(%%esp), " to "\n\tmovl 1024(" to "," c ",4), " to "\n\t"
#else
#define ZRV2_SPREAD(c, to) "movl %c[keys](," c ",4), " to "\n\t"
#define ZRV2_CHECK(c, to) "movl %c[keys]+1024(," c ",4), " to "\n\t"
#endif
// One step of a stream: its string in reg v, its next code at stack slot n,
// its area at edi + base; the byte is already in eax. lbl is a label number
// of its own.
#define ZRV2_STEP(v, n, base, lbl)                                                         \
  ZRV2_SPREAD("%%eax", "%%ecx")                                                          \
  "xorl " v ", %%ecx\n\t"                         /* ecx: the bucket */                   \
  "movzbl " n "(%%esp), %%edx\n\t"                                                       \
  "movl " v ", " base "+%c[stage](%%edi,%%edx,4)\n\t" /* stage the string's code */       \
  ZRV2_CHECK("%%eax", "%%edx")                    /* edx: the byte's check */              \
  "movl %%eax, " v "\n\t"                                                                \
  "shll $4, " v "\n\t"                            /* not found: the byte alone */          \
  "movl " base "+8(%%edi,%%ecx), %%eax\n\t"                                              \
  "xorl %%edx, %%eax\n\t"                                                                \
  "cmpl %[limit], %%eax\n\t"                                                             \
  "cmovb %%eax, " v "\n\t"                                                              \
  "movl " base "+4(%%edi,%%ecx), %%eax\n\t"                                              \
  "xorl %%edx, %%eax\n\t"                                                                \
  "cmpl %[limit], %%eax\n\t"                                                             \
  "cmovb %%eax, " v "\n\t"                                                              \
  "movl " base "(%%edi,%%ecx), %%eax\n\t"                                                \
  "xorl %%edx, %%eax\n\t"                                                                \
  "cmpl %[limit], %%eax\n\t"                                                             \
  "cmovb %%eax, " v "\n\t"                                                              \
  /* The entry written: the new pair, or the last one as it was. */                      \
  "movl " n "(%%esp), %%eax\n\t"                                                         \
  "shll $4, %%eax\n\t"                                                                   \
  "orl %%edx, %%eax\n\t"                                                                 \
  "movl " base "+8(%%edi,%%ecx), %%edx\n\t"                                              \
  "testl %%edx, %%edx\n\t"                                                               \
  "cmovnz %%edx, %%eax\n\t"                                                             \
  "cmpl %[found], " v "\n\t"                                                             \
  "cmovae %%edx, %%eax\n\t"                                                             \
  "cmovae 24(%%esp), %%edx\n\t"                  /* edx: nonzero for a full bucket */     \
  "adcl $0, " n "(%%esp)\n\t"                     /* a new pair takes a code */            \
  "testl %%edx, %%edx\n\t"                                                               \
  "jnz 8" lbl "f\n\t"                                                                    \
  /* Its place: the first empty entry, or the last. */                                   \
  "movl " base "(%%edi,%%ecx), %%edx\n\t"                                                \
  "shrl $25, %%edx\n\t"                                                                  \
  "leal (%%ecx,%%edx,4), %%ecx\n\t"                                                      \
  "movl " base "(%%edi,%%ecx), %%edx\n\t"                                                \
  "shrl $25, %%edx\n\t"                                                                  \
  "leal (%%ecx,%%edx,4), %%ecx\n\t"                                                      \
  "movl %%eax, " base "(%%edi,%%ecx)\n"                                                  \
  "9" lbl ":\n\t"

// The rare path of a step (out of line, back to label 9 lbl): the new pair
// of a full bucket, found in the bucket's overflow chain or added to it, as
// Stream::Overflow does. The entry the step would write is the bucket's last
// as it was, so it is not written. ecx holds the bucket, v the byte alone.
#define ZRV2_OVERFLOW(v, n, base, lbl)                                                     \
  "8" lbl ":\n\t"                                                                        \
  "shrl $3, %%ecx\n\t"                           /* ecx: the bucket's head, 2 bytes each */\
  "movzwl " base "+%c[heads](%%edi,%%ecx), %%edx\n"                                      \
  "7" lbl ":\n\t"                                                                        \
  "testl %%edx, %%edx\n\t"                                                               \
  "jz 6" lbl "f\n\t"                                                                     \
  "movzbl " base "+%c[bytes](%%edi,%%edx), %%eax\n\t"                                   \
  "shll $4, %%eax\n\t"                                                                   \
  "cmpl %%eax, " v "\n\t"                                                                \
  "je 5" lbl "f\n\t"                                                                     \
  "movzwl " base "+%c[links](%%edi,%%edx,2), %%edx\n\t"                                 \
  "jmp 7" lbl "b\n"                                                                      \
  "5" lbl ":\n\t"                               /* found: the code taken back */          \
  "shll $4, %%edx\n\t"                                                                   \
  "movl %%edx, " v "\n\t"                                                                \
  "subl $1, " n "(%%esp)\n\t"                                                            \
  "jmp 9" lbl "b\n"                                                                      \
  "6" lbl ":\n\t"                               /* added first in the chain */            \
  "movl " n "(%%esp), %%edx\n\t"                                                         \
  "subl $1, %%edx\n\t"                                                                   \
  "movl " v ", %%eax\n\t"                                                                \
  "shrl $4, %%eax\n\t"                                                                   \
  "movb %%al, " base "+%c[bytes](%%edi,%%edx)\n\t"                                      \
  "movzwl " base "+%c[heads](%%edi,%%ecx), %%eax\n\t"                                   \
  "movw %%ax, " base "+%c[links](%%edi,%%edx,2)\n\t"                                    \
  "movw %%dx, " base "+%c[heads](%%edi,%%ecx)\n\t"                                      \
  "jmp 9" lbl "b\n"

[[gnu::always_inline]] inline void StepBoth(PairLoop& s) {
  PairLoop* r = &s;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushl %%ebx\n\t"
      "pushl %%esi\n\t"
      "pushl %%edi\n\t"
      "subl $28, %%esp\n\t"
      "movl %%eax, 20(%%esp)\n\t"
      "movl %c[o_p](%%eax), %%esi\n\t"
      "movl %c[o_area](%%eax), %%edi\n\t"
      "movl %c[o_va](%%eax), %%ebx\n\t"
      "movl %c[o_vb](%%eax), %%ebp\n\t"
      "movl %c[o_na](%%eax), %%ecx\n\t"
      "movl %%ecx, 0(%%esp)\n\t"
      "movl %c[o_nb](%%eax), %%ecx\n\t"
      "movl %%ecx, 4(%%esp)\n\t"
      "movl %c[o_stop](%%eax), %%ecx\n\t"
      "movl %%ecx, 8(%%esp)\n\t"
      "movl %c[o_apart](%%eax), %%ecx\n\t"
      "movl %%ecx, 12(%%esp)\n\t"
      "movl %c[o_keys](%%eax), %%ecx\n\t"
      "movl %%ecx, 16(%%esp)\n\t"
      "movl $0, 24(%%esp)\n\t"
      "cmpl 8(%%esp), %%esi\n\t"
      "jae 2f\n\t"
      ".p2align 4\n"
      "1:\n\t"
      "movzbl (%%esi), %%eax\n\t"
      ZRV2_STEP("%%ebx", "0", "0", "1")
      "movl 12(%%esp), %%eax\n\t"
      "movzbl (%%esi,%%eax), %%eax\n\t"
      ZRV2_STEP("%%ebp", "4", "%c[second]", "2")
      "addl $1, %%esi\n\t"
      "cmpl 8(%%esp), %%esi\n\t"
      "jb 1b\n"
      "2:\n\t"
      "movl 20(%%esp), %%eax\n\t"
      "movl %%esi, %c[o_p](%%eax)\n\t"
      "movl %%ebx, %c[o_va](%%eax)\n\t"
      "movl %%ebp, %c[o_vb](%%eax)\n\t"
      "movl 0(%%esp), %%ecx\n\t"
      "movl %%ecx, %c[o_na](%%eax)\n\t"
      "movl 4(%%esp), %%ecx\n\t"
      "movl %%ecx, %c[o_nb](%%eax)\n\t"
      "movl $0, %c[o_full](%%eax)\n\t"
      "addl $28, %%esp\n\t"
      "popl %%edi\n\t"
      "popl %%esi\n\t"
      "popl %%ebx\n\t"
      "popl %%ebp\n\t"
      "jmp 3f\n"
      ZRV2_OVERFLOW("%%ebx", "0", "0", "1")
      ZRV2_OVERFLOW("%%ebp", "4", "%c[second]", "2")
      "3:"
      : "+a"(r)
      : [o_p] "i"(offsetof(PairLoop, p)), [o_stop] "i"(offsetof(PairLoop, stop)),
        [o_apart] "i"(offsetof(PairLoop, apart)), [o_area] "i"(offsetof(PairLoop, area)),
        [o_keys] "i"(offsetof(PairLoop, keys)), [o_va] "i"(offsetof(PairLoop, va)),
        [o_vb] "i"(offsetof(PairLoop, vb)), [o_na] "i"(offsetof(PairLoop, na)),
        [o_nb] "i"(offsetof(PairLoop, nb)), [o_full] "i"(offsetof(PairLoop, full)),
        [stage] "i"(kStageAt), [second] "i"(kStreamBytes), [limit] "i"(kScaledLimit),
        [found] "i"(kFirstCode << kScale), [heads] "i"(kOverflowAt), [links] "i"(kLinkAt),
        [bytes] "i"(kByteAt)
#if !defined(__PIC__)
        , [keys] "i"(&kByteKeys)
#endif
      : "ecx", "edx", "cc", "memory");
}
#undef ZRV2_OVERFLOW
#undef ZRV2_STEP
#undef ZRV2_CHECK
#undef ZRV2_SPREAD
#else
[[gnu::always_inline]] inline void StepBoth(PairLoop& s) {
  // The loop the bytes spend their time in calls nothing, so that its state
  // stays in registers.
  uint8_t* area = s.area;
  const uint8_t* p = s.p;
  const uint8_t* const stop = s.stop;
  const std::ptrdiff_t apart = s.apart;
  uint32_t va = s.va, na = s.na, vb = s.vb, nb = s.nb;
  bool fa = false, fb = false;
  while (p < stop) {
    fa = Step(area, va, na, p[0]);
    fb = Step(area + kStreamBytes, vb, nb, p[apart]);
    ++p;
    if (__builtin_expect(fa | fb, 0)) break;
  }
  s.p = p, s.va = va, s.na = na, s.vb = vb, s.nb = nb;
  s.full = uint32_t(fa) | uint32_t(fb) << 1;
}
#endif

// Steps both streams over the bytes [1, steps) of both blocks; returns the
// first byte neither has taken. A function of its own that holds nothing but
// the loop's state, so that the loop has the registers to itself.
// The bytes go in stretches in which neither stream can complete a batch
// but at the last step (each step stages at most one code), so that the
// steps need not look for it.
[[gnu::noinline]] int32_t RunBoth(Stream& a, Stream& b, int32_t steps) {
  // The second stream's area and input are found from the first's.
  PairLoop s;
  s.area = a.area;
  s.keys = &kByteKeys;
  s.p = a.in + 1;
  const uint8_t* end = a.in + steps;
  s.apart = b.in - a.in;
  s.va = a.w, s.na = a.next, s.vb = b.w, s.nb = b.next;
  while (s.p < end) {
    const uint32_t na0 = s.na, nb0 = s.nb;
    s.stop = s.p + std::min<std::ptrdiff_t>(end - s.p, kBatchCodes - std::max(s.na & 0xFF, s.nb & 0xFF));
    for (;;) {
      StepBoth(s);
      if (s.full & 1) {
        a.w = s.va, a.next = s.na;
        a.Overflow(s.p[-1]);
        s.va = a.w, s.na = a.next;
      }
      if (s.full & 2) {
        b.w = s.vb, b.next = s.nb;
        b.Overflow(s.p[s.apart - 1]);
        s.vb = b.w, s.nb = b.next;
      }
      if (s.p == s.stop) break;
    }
    a.w = s.va, a.next = s.na;
    b.w = s.vb, b.next = s.nb;
    bool more = true;
    if ((s.na & 0xFF) == 0 && s.na != na0) more &= a.Batch();
    if ((s.nb & 0xFF) == 0 && s.nb != nb0) more &= b.Batch();
    if (!more) break;  // the one still going has taken every byte before p
    s.va = a.w, s.na = a.next;
    s.vb = b.w, s.nb = b.next;
  }
  return int32_t(s.p - a.in);
}
}  // namespace

void LzwEncodePair(uint8_t* pairArea, const uint8_t* inputA, int32_t lengthA, uint8_t* outputA,
                   const uint8_t* inputB, int32_t lengthB, uint8_t* outputB, int32_t results[2]) {
  Stream a{}, b{};
  const bool codeA = lengthA >= 1, codeB = lengthB >= 1;
  if (codeA) a.Start(pairArea, inputA, lengthA, outputA);
  if (codeB) b.Start(pairArea + kStreamBytes, inputB, lengthB, outputB);
  // Both blocks step together while both have bytes to step.
  const int32_t i = codeA && codeB ? RunBoth(a, b, std::min(lengthA, lengthB) - 1) : 1;
  if (codeA && !a.givenUp) Run(a, i);
  if (codeB && !b.givenUp) Run(b, i);
  results[0] = codeA ? a.Result() : kPushTooShort;
  results[1] = codeB ? b.Result() : kPushTooShort;
}

int32_t LzwEncode(uint8_t* tableArea, const uint8_t* input, int32_t length, uint8_t* output) {
  if (length < 1) return kPushTooShort;
  uint16_t stage[kBatchCodes];
  Coder k;
  k.Start(tableArea, input, length, output, stage);
  if (k.p < k.last) k.Run();
  return k.Result();
}
}  // namespace zr
