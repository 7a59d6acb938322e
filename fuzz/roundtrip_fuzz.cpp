// Arbitrary blocks through the encoder: its coded block must be the plain
// restatement's, byte for byte (or -14 exactly when that is longer than the
// block), and must decode back to the block, whole and cut short. The input
// split in two is also coded as a pair, each half as it codes alone.
#include <algorithm>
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

  // The two halves (the first may be empty) as a pair, each against itself
  // alone, in outputs of exactly the room promised.
  static std::vector<uint8_t> pairArea(zr::kLzwPairTableBytes);
  const int32_t half[2] = {int32_t(size / 2), int32_t(size - size / 2)};
  const uint8_t* in[2] = {data, data + half[0]};
  std::vector<uint8_t> alone[2], paired[2];
  int32_t single[2];
  for (int k = 0; k < 2; ++k) {
    alone[k].resize(size_t(zr::LzwEncodeRoom(half[k])));
    paired[k].resize(alone[k].size());
    single[k] = half[k] < 1 ? zr::kPushTooShort : zr::LzwEncode(table.data(), in[k], half[k], alone[k].data());
  }
  int32_t r[2];
  zr::LzwEncodePair(pairArea.data(), in[0], half[0], paired[0].data(), in[1], half[1], paired[1].data(), r);
  for (int k = 0; k < 2; ++k) {
    if (r[k] != single[k]) std::abort();
    if (r[k] > 0 && !std::equal(alone[k].begin(), alone[k].begin() + r[k], paired[k].begin())) std::abort();
  }
  return 0;
}
