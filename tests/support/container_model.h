// A container as plain byte vectors, for the tests and the fuzzers to hold
// the library to: its segments, the state the operations depend on, and what
// the content edits do to segment 1. A write or an insert past the end first
// fills the gap with zeros; a delete stops at the end; a new size cuts or
// fills with zeros.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace zrtest {
struct ContainerModel {
  std::vector<uint8_t> seg0, seg1;
  bool compressed = false;    // segment 1 stored compressed
  int16_t segs = 2;           // SegCount
  int32_t key = 0;            // the access key
  int16_t blockSize = 32000;  // segment 1's, without its sign (-32768 stays)
  int16_t blockSize0 = 32000;

  void Write(int32_t at, const uint8_t* p, int32_t n) {
    if (n <= 0) return;
    if (seg1.size() < size_t(at) + size_t(n)) seg1.resize(size_t(at) + size_t(n), 0);
    std::copy(p, p + n, seg1.begin() + at);
  }
  void Insert(int32_t at, const uint8_t* p, int32_t n) {
    if (seg1.size() < size_t(at)) seg1.resize(size_t(at), 0);
    seg1.insert(seg1.begin() + at, p, p + std::max(n, 0));
  }
  void Delete(int32_t at, int32_t n) {
    if (n <= 0 || size_t(at) >= seg1.size()) return;
    seg1.erase(seg1.begin() + at, seg1.begin() + at + std::min(size_t(n), seg1.size() - size_t(at)));
  }
  void Resize(int32_t n) { seg1.resize(size_t(n), 0); }
};
}  // namespace zrtest
