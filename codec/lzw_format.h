// Shared facts of the coded block format, for the encoder and the decoder.
#pragma once

#include <cstdint>
#include <cstring>

namespace zr::lzw {
constexpr uint32_t kFirstCode = 256;     // codes below are single bytes
constexpr uint32_t kCodeLimit = 8192;    // the next free code wraps here to kFirstCode
constexpr uint32_t kBatchCodes = 256;
constexpr uint32_t kPeriodBatches = 31;  // (kCodeLimit - kFirstCode) / kBatchCodes
constexpr uint32_t kMaxBatchBytes = 32 * 13;

// Width of the codes of batch b (0..30) of a reset period. The next free
// code at the batch's start is 256 + 256 b; the width is the fewest bits that
// hold every code the batch may reference.
constexpr uint8_t kBatchWidth[kPeriodBatches] = {9,  10, 10, 11, 11, 11, 11, 12, 12, 12, 12,
                                                 12, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13,
                                                 13, 13, 13, 13, 13, 13, 13, 13, 13};

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// Native-order access to the codec's own tables (never part of a byte layout).
template <typename T>
inline T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
}  // namespace zr::lzw
