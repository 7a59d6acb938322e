// Arbitrary coded blocks and plain lengths into the decoder. The input is the
// coded block itself (its first two bytes are the header, taken as the plain
// length); every buffer is allocated at its exact size so that the sanitizer
// sees any access outside it. The result must agree with the long-hand
// decoder of the tests: the same verdict, and the same bytes when the block decodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/codec.h"
#include "tests/codec/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > zr::kCodedBufferSize) return 0;
  const int32_t n = (data[0] | data[1] << 8) & 0x7FFF;  // the decode call takes at most 32767
  static std::vector<uint8_t> table(zr::kLzwTableBytes);
  std::vector<uint8_t> coded(data, data + size);
  std::vector<uint8_t> out(static_cast<size_t>(n)), expected;
  const int32_t status = zr::LzwDecode(table.data(), coded.data(), int32_t(size), out.data(), n);
  const int verdict = reftest::Decode(coded.data(), size, size_t(n), &expected);
  if (status != verdict) std::abort();
  if (status == 0 && out != expected) std::abort();
  if (std::memcmp(coded.data(), data, size) != 0) std::abort();  // the input is only read
  return 0;
}
