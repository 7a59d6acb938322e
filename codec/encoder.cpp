// The LZW encoder. The dictionary lookup is an open-addressed hash of the
// (prefix code, byte) pair over the table area; the coded block depends only
// on the dictionary's contents, never on how it is looked up.
#include <cstring>

#include "codec/codec.h"
#include "codec/lzw_format.h"

namespace zr {
namespace {
using namespace lzw;

// Table area of the encoder: a hash of 16384 two-byte slots holding codes (0
// is empty: every dictionary code is at least 256), then the pair key of each
// dictionary code, three bytes each. At most 7936 entries live at once, so the
// hash is never more than half full and a lookup takes one or two probes.
constexpr uint32_t kHashBits = 14;
constexpr uint32_t kHashSlots = 1u << kHashBits;
constexpr uint32_t kHashBytes = kHashSlots * 2;
constexpr uint32_t kKeyBytes = (kCodeLimit - kFirstCode) * 3;
static_assert(kHashBytes + kKeyBytes + 4 <= kLzwTableBytes, "a key is read as four bytes");

inline uint32_t SlotOf(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kHashBits); }
}  // namespace

int32_t LzwEncode(uint8_t* tableArea, const uint8_t* input, int32_t length, uint8_t* output) {
  if (length < 1) return -1;
  uint8_t* const hash = tableArea;
  uint8_t* const keys = tableArea + kHashBytes;
  std::memset(hash, 0, kHashBytes);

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
    if (bits >= 32) {
      Store32(output + out, uint32_t(acc));
      out += 4;
      acc >>= 32;
      bits -= 32;
    }
    if (++inBatch == kBatchCodes) {
      inBatch = 0;
      if (++batch == kPeriodBatches) batch = 0;
      width = kBatchWidth[batch];
      // The coded form only grows: once past the block it stays past.
      if (out > length) overLimit = true;
    }
  };

  uint32_t w = input[0];
  uint32_t next = kFirstCode;
  for (int32_t i = 1; i < length; ++i) {
    const uint32_t c = input[i];
    const uint32_t key = w << 8 | c;
    uint32_t slot = SlotOf(key);
    uint32_t code;
    for (;;) {
      code = Get<uint16_t>(hash + 2 * slot);
      if (code == 0) break;
      if ((Get<uint32_t>(keys + 3 * (code - kFirstCode)) & 0xFFFFFFu) == key) break;
      slot = (slot + 1) & (kHashSlots - 1);
    }
    if (code != 0) {
      w = code;
      continue;
    }
    // A new entry; the 4-byte store spills one zero byte into the next key,
    // which is written before it can be found.
    Put<uint16_t>(hash + 2 * slot, uint16_t(next));
    Put<uint32_t>(keys + 3 * (next - kFirstCode), key);
    emit(w);
    if (overLimit) return -14;
    w = c;
    if (++next == kCodeLimit) {
      // 7936 codes: the dictionary starts again, right at a batch boundary.
      next = kFirstCode;
      std::memset(hash, 0, kHashBytes);
    }
  }
  emit(w);
  if (overLimit) return -14;
  while (bits > 0) {
    output[out++] = uint8_t(acc);
    acc >>= 8;
    bits = bits > 8 ? bits - 8 : 0;
  }
  return out > length ? -14 : out;
}
}  // namespace zr
