// Writes starting corpora for the two fuzzers: blocks of each kind of content
// (round trip) and their coded blocks (decoder), the worked examples among them.
#include <cstdio>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/codec/samples.h"

// A path that can't be opened is skipped silently, so both folders must exist beforehand.
static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string decodeDir = argv[1], roundtripDir = argv[2];
  std::vector<uint8_t> table(zr::kLzwTableBytes);
  std::vector<std::vector<uint8_t>> blocks = {std::vector<uint8_t>(40, 0x61),
                                              {0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61}};
  // The round-trip target ignores inputs over 32767 bytes, so the largest size stays under that.
  // Seven kinds at five sizes, plus the two blocks above, give 37 seeds.
  const size_t sizes[] = {100, 700, 3000, 12000, 32000};
  for (uint32_t kind = 0; kind < 7; ++kind)
    for (size_t n : sizes) blocks.push_back(samples::Any(n, kind * 31 + n, kind));
  int i = 0;
  for (const auto& plain : blocks) {
    Write(roundtripDir + "/seed" + std::to_string(i), plain);
    std::vector<uint8_t> coded(size_t(zr::LzwEncodeRoom(int32_t(plain.size()))));
    const int32_t length = zr::LzwEncode(table.data(), plain.data(), int32_t(plain.size()), coded.data());
    // A block whose coded form would be longer than itself gets a negative length and no decoder
    // seed. The number still advances, so seeds with the same number in both folders belong
    // together.
    if (length > 0) Write(decodeDir + "/seed" + std::to_string(i), {coded.begin(), coded.begin() + length});
    ++i;
  }
  return 0;
}
