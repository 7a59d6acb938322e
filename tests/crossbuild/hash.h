// The cross-build programs' fingerprints of bytes and files: what their
// transcripts print in place of the bytes themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

inline std::string Hash(const void* data, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  char text[40];
  std::snprintf(text, sizeof text, "%zu bytes %016llx", n, static_cast<unsigned long long>(h));
  return text;
}
inline std::string Hash(const std::string& s) { return Hash(s.data(), s.size()); }
inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
