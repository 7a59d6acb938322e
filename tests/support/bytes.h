// Little-endian fields for the tests, written and read byte by byte, apart
// from the library's own helpers so that a fault there shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrtest {
inline void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t Get32s(const uint8_t* p) { return int32_t(Get32(p)); }

// The same at an offset of a byte vector, and at its end.
inline void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { Put16(v.data() + at, x); }
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { Put32(v.data() + at, x); }
inline void Append32(std::vector<uint8_t>& v, uint32_t x) {
  v.resize(v.size() + 4);
  Put32(v.data() + v.size() - 4, x);
}
}  // namespace zrtest
