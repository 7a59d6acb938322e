// A plain restatement of the coded block format for the tests: a map for the
// dictionary, a staging list of codes and a bit-by-bit packer, so that the
// codec's tuned paths are compared with something written differently.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace reftest {
inline int WidthAt(size_t batchInPeriod) {
  const size_t b = batchInPeriod % 31;
  return b == 0 ? 9 : b <= 2 ? 10 : b <= 6 ? 11 : b <= 14 ? 12 : 13;
}

// The codes of a block, in emission order.
inline std::vector<uint16_t> Codes(const std::vector<uint8_t>& in, bool* lastWasMiss = nullptr) {
  std::vector<uint16_t> codes;
  if (in.empty()) return codes;
  std::unordered_map<uint32_t, uint16_t> dict;
  uint32_t w = in[0], next = 256;
  bool miss = false;
  for (size_t i = 1; i < in.size(); ++i) {
    const uint32_t key = w << 8 | in[i];
    auto it = dict.find(key);
    if (it != dict.end()) {
      w = it->second;
      miss = false;
      continue;
    }
    miss = true;
    dict[key] = uint16_t(next);
    codes.push_back(uint16_t(w));
    w = in[i];
    if (++next == 8192) {
      next = 256;
      dict.clear();
    }
  }
  codes.push_back(uint16_t(w));
  if (lastWasMiss) *lastWasMiss = miss;
  return codes;
}

// The whole coded block, header included, with no length limit.
inline std::vector<uint8_t> Pack(const std::vector<uint16_t>& codes, size_t plainLength) {
  std::vector<uint8_t> out{uint8_t(plainLength), uint8_t(plainLength >> 8)};
  for (size_t first = 0; first < codes.size(); first += 256) {
    const int width = WidthAt(first / 256);
    const size_t n = codes.size() - first < 256 ? codes.size() - first : 256;
    std::vector<uint8_t> batch((n * width + 7) / 8, 0);
    for (size_t j = 0; j < n; ++j)
      for (int b = 0; b < width; ++b)
        if (codes[first + j] >> b & 1) batch[(j * width + b) / 8] |= uint8_t(1 << ((j * width + b) % 8));
    out.insert(out.end(), batch.begin(), batch.end());
  }
  return out;
}

inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& in) { return Pack(Codes(in), in.size()); }

// Reads the codes back from a coded block (no dictionary: just the widths).
inline std::vector<uint16_t> Unpack(const uint8_t* coded, size_t size, size_t count) {
  std::vector<uint16_t> codes;
  size_t byte = 2;
  for (size_t batch = 0; codes.size() < count; ++batch) {
    const int width = WidthAt(batch);
    for (size_t j = 0; j < 256 && codes.size() < count; ++j) {
      uint32_t v = 0;
      for (int b = 0; b < width; ++b) {
        const size_t bit = j * width + b;
        if (byte + bit / 8 < size && coded[byte + bit / 8] >> (bit % 8) & 1) v |= 1u << b;
      }
      codes.push_back(uint16_t(v));
    }
    byte += 32 * width;
  }
  return codes;
}
// Decodes a coded block the plain way: unpack every code, keep each entry as
// (prefix code, last byte) and expand it by walking the chain backwards.
// Returns 0, 1 for a code at or above the next free code, 2 for a code whose
// bits lie beyond size; out then holds the bytes of the codes before it.
inline int Decode(const uint8_t* coded, size_t size, size_t plainLength, std::vector<uint8_t>* out) {
  out->clear();
  std::vector<uint16_t> prefix(8192);
  std::vector<uint8_t> last(8192);
  uint32_t next = 256;
  int prev = -1;  // the previous code, whose entry awaits its last byte
  size_t byte = 2;
  for (size_t batch = 0; out->size() < plainLength; ++batch) {
    const int width = WidthAt(batch);
    for (size_t j = 0; j < 256 && out->size() < plainLength; ++j) {
      if (byte + (j * width + width + 7) / 8 > size) return 2;
      uint32_t x = 0;
      for (int b = 0; b < width; ++b) {
        const size_t bit = j * width + b;
        if (coded[byte + bit / 8] >> (bit % 8) & 1) x |= 1u << b;
      }
      if (x >= next) return 1;
      if (next > 256 && prev >= 0) prefix[next - 1] = uint16_t(prev);
      // The first byte of x's string completes the entry the previous code began.
      uint32_t first = x;
      while (first >= 256) first = prefix[first];
      if (next > 256 && prev >= 0) last[next - 1] = uint8_t(first);
      std::vector<uint8_t> s;
      for (uint32_t k = x; k >= 256; k = prefix[k]) s.push_back(last[k]);
      s.push_back(uint8_t(first));
      for (size_t k = s.size(); k-- > 0 && out->size() < plainLength;) out->push_back(s[k]);
      prev = int(x);
      if (++next == 8192) {
        next = 256;
        prev = -1;
      }
    }
    byte += 32 * width;
  }
  return 0;
}
}  // namespace reftest
