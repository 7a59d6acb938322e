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
  auto find = [&](uint32_t key, uint32_t slot, uint32_t code, uint32_t* at) {
    while (code != 0 && (Get<uint32_t>(keys + 3 * (code - kFirstCode)) & 0xFFFFFFu) != key) {
      slot = (slot + 1) & (kHashSlots - 1);
      code = Get<uint16_t>(hash + 2 * slot);
    }
    *at = slot;
    return code;
  };
  if (length > 1) {
    uint32_t key = w << 8 | input[1];
    uint32_t slot = SlotOf(key);
    uint32_t code = Get<uint16_t>(hash + 2 * slot);
    const int32_t last = length - 1;
    for (int32_t i = 1;;) {
      const uint32_t c = input[i];
      if (i == last) {
        code = find(key, slot, code, &slot);
        if (code != 0) {
          w = code;
        } else {
          emit(w);
          if (overLimit) return -14;
          w = c;
        }
        break;
      }
      // The pair a miss here would start next, looked up before it is known
      // to be needed, so that the miss does not wait for it.
      const uint32_t altKey = c << 8 | input[i + 1];
      const uint32_t altSlot = SlotOf(altKey);
      uint32_t altCode = Get<uint16_t>(hash + 2 * altSlot);
      code = find(key, slot, code, &slot);
      ++i;
      if (code != 0) {
        w = code;
        key = w << 8 | input[i];
        slot = SlotOf(key);
        code = Get<uint16_t>(hash + 2 * slot);
        continue;
      }
      // A new entry; the 4-byte store spills one zero byte into the next key,
      // which is written before it can be found.
      Put<uint16_t>(hash + 2 * slot, uint16_t(next));
      Put<uint32_t>(keys + 3 * (next - kFirstCode), key);
      if (slot == altSlot) altCode = next;
      emit(w);
      if (overLimit) return -14;
      w = c;
      key = altKey;
      slot = altSlot;
      code = altCode;
      if (++next == kCodeLimit) {
        // 7936 codes: the dictionary starts again, right at a batch boundary.
        next = kFirstCode;
        std::memset(hash, 0, kHashBytes);
        code = 0;
      }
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
