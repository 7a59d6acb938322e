// Generated block contents for the codec tests: text, runs, binary records,
// small alphabets, noise, and mixtures of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samples {
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 16);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

// Words from a vocabulary of the given size (larger: less compressible).
inline std::vector<uint8_t> Text(size_t n, uint64_t seed, uint32_t vocabulary = 400) {
  Rng r(seed);
  std::vector<std::string> words;
  for (uint32_t i = 0; i < vocabulary; ++i) {
    std::string w;
    const uint32_t len = 2 + r.Below(8);
    for (uint32_t k = 0; k < len; ++k) w += char('a' + r.Below(26));
    words.push_back(w);
  }
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const std::string& w = words[r.Below(vocabulary)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(r.Below(12) == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> Noise(size_t n, uint64_t seed, uint32_t alphabet = 256) {
  Rng r(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = uint8_t(r.Below(alphabet));
  return out;
}

inline std::vector<uint8_t> Runs(size_t n, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) out.insert(out.end(), 1 + r.Below(300), uint8_t(r.Below(4) * 60));
  out.resize(n);
  return out;
}

// Little-endian records with counters and flags, as binary files hold.
inline std::vector<uint8_t> Records(size_t n, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out;
  for (uint32_t i = 0; out.size() < n; ++i) {
    const uint32_t v[4] = {i, 0x1000 + i * 16, r.Below(4), 0xFFFF0000u | r.Below(8)};
    for (uint32_t x : v)
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(x >> (8 * k)));
  }
  out.resize(n);
  return out;
}

// A greyscale gradient with a little noise, as camera pictures are.
inline std::vector<uint8_t> Picture(size_t n, uint64_t seed) {
  Rng r(seed);
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t((i % 320) / 2 + (i / 320) / 3 + r.Below(3));
  return out;
}

// One of the kinds above, chosen by kind (any value), or a mixture of them.
inline std::vector<uint8_t> Any(size_t n, uint64_t seed, uint32_t kind) {
  switch (kind % 7) {
    case 0: return Text(n, seed);
    case 1: return Noise(n, seed, 2 + uint32_t(seed % 20));
    case 2: return Runs(n, seed);
    case 3: return Records(n, seed);
    case 4: return Picture(n, seed);
    case 5: return Noise(n, seed);
    default: {
      std::vector<uint8_t> out;
      Rng r(seed);
      while (out.size() < n) {
        auto part = Any(1 + r.Below(4000), seed + out.size() + 1, r.Below(6));
        out.insert(out.end(), part.begin(), part.end());
      }
      out.resize(n);
      return out;
    }
  }
}
}  // namespace samples
