// Arbitrary blocks through the encoder: its coded block must be the plain
// restatement's, byte for byte (or -14 exactly when that is longer than the
// block), and must decode back to the block, whole and cut short.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec/codec.h"
#include "tests/codec/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 32767) return 0;
  const std::vector<uint8_t> plain(data, data + size);
  static std::vector<uint8_t> table(zr::kLzwTableBytes);
  std::vector<uint8_t> coded(static_cast<size_t>(zr::LzwEncodeRoom(int32_t(size))));
  const int32_t length = zr::LzwEncode(table.data(), plain.data(), int32_t(size), coded.data());
  const std::vector<uint8_t> expected = reftest::Encode(plain);
  if (expected.size() > size) {
    if (length != -14) std::abort();
  } else {
    if (length != int32_t(expected.size())) std::abort();
    if (!std::equal(expected.begin(), expected.end(), coded.begin())) std::abort();
  }
  // Decode the full coded form, from exactly its own bytes.
  std::vector<uint8_t> back(size);
  if (zr::LzwDecode(table.data(), expected.data(), int32_t(expected.size()), back.data(), int32_t(size)) != 0)
    std::abort();
  if (back != plain) std::abort();
  const size_t cut = 1 + data[size / 2] * size / 256;
  std::vector<uint8_t> part(cut);
  if (zr::LzwDecode(table.data(), expected.data(), int32_t(expected.size()), part.data(), int32_t(cut)) != 0)
    std::abort();
  if (!std::equal(part.begin(), part.end(), plain.begin())) std::abort();
  return 0;
}
