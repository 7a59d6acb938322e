// The decoder written the long way, as a second opinion for the fuzzers: a
// prefix and suffix table, strings expanded through a stack, a code read bit
// by bit. It refuses exactly what the codec must refuse: a code at or above
// the next free code, and a code whose bits lie beyond the input.
#pragma once

#include <cstdint>
#include <vector>

namespace fuzzref {
inline int Decode(const uint8_t* coded, size_t codedSize, uint8_t* out, size_t n) {
  std::vector<uint16_t> prefix(8192);
  std::vector<uint8_t> suffix(8192);
  std::vector<uint16_t> stack;
  for (int k = 0; k < 256; ++k) suffix[k] = uint8_t(k);
  size_t batchStart = 2, done = 0;
  uint32_t next = 256;
  if (n == 0) return 0;
  for (;;) {
    const uint32_t b = (next - 256) / 256;
    const uint32_t width = b == 0 ? 9 : b <= 2 ? 10 : b <= 6 ? 11 : b <= 14 ? 12 : 13;
    for (uint32_t j = 0; j < 256; ++j) {
      const size_t firstBit = batchStart * 8 + size_t(j) * width;
      if (firstBit + width > codedSize * 8) return 2;
      uint32_t x = 0;
      for (uint32_t k = 0; k < width; ++k) x |= uint32_t(coded[(firstBit + k) / 8] >> ((firstBit + k) % 8) & 1) << k;
      if (x >= next) return 1;
      prefix[next] = uint16_t(x);
      uint32_t first = x;
      while (first > 255) {
        stack.push_back(uint16_t(first));
        first = prefix[first];
      }
      if (next > 256) suffix[next - 1] = uint8_t(first);
      out[done++] = uint8_t(first);
      if (done == n) return 0;
      while (!stack.empty()) {
        out[done++] = suffix[stack.back()];
        stack.pop_back();
        if (done == n) return 0;
      }
      if (++next == 8192) next = 256;
    }
    batchStart += 32 * width;
  }
}
}  // namespace fuzzref
