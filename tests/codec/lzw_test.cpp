// The coded block format byte for byte, the encode and decode calls with their
// workspace and message boxes, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/reference.h"
#include "codec/samples.h"
#include "platform/seams.h"

namespace {
using Bytes = std::vector<uint8_t>;

class Codec : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zr::zr_InitWorkspace(&ws, 32700), 0); }
  void TearDown() override { zr::zr_FreeWorkspace(&ws); }

  // Encodes through the storage's call.
  int Push(const Bytes& plain) {
    std::memcpy(ws.PlainBuffer, plain.data(), plain.size());
    return zr::zr_PushFast32(&ws, int16_t(plain.size()));
  }
  Bytes Coded(int length) const { return Bytes(ws.CodedBuffer, ws.CodedBuffer + length); }
  // Puts a coded block into the coded buffer the way the storage does.
  void Load(const Bytes& coded) {
    std::memset(ws.CodedBuffer, 0, zr::kCodedBufferSize);
    std::memcpy(ws.CodedBuffer, coded.data(), coded.size());
  }
  Bytes Pull(const Bytes& coded, int plainLength) {
    Load(coded);
    Bytes out(size_t(plainLength), 0xEE);
    EXPECT_EQ(zr::zr_PullFast32(&ws, int16_t(plainLength), out.data()), plainLength);
    return out;
  }
  zr::CodecWorkspace ws{};
};

const Bytes kForty(40, 0x61);
const Bytes kFortyCoded{0x28, 0x00, 0x61, 0x00, 0x06, 0x14, 0x38, 0x90, 0x60, 0x41, 0x83, 0x02, 0x01};
const Bytes kKwKwK{0x61, 0x62, 0x61, 0x62, 0x61, 0x62, 0x61};
const Bytes kKwKwKCoded{0x07, 0x00, 0x61, 0xC4, 0x00, 0x14, 0x08};

TEST_F(Codec, WorkedExamplesByteForByte) {
  ASSERT_EQ(Push(kForty), 13);
  EXPECT_EQ(Coded(13), kFortyCoded);
  EXPECT_EQ(reftest::Codes(kForty), (std::vector<uint16_t>{97, 256, 257, 258, 259, 260, 261, 262, 258}));

  // Exactly as long as the block: still a success.
  ASSERT_EQ(Push(kKwKwK), 7);
  EXPECT_EQ(Coded(7), kKwKwKCoded);

  plat::seam::CaptureMessages(true);
  EXPECT_EQ(Pull(kFortyCoded, 40), kForty);
  EXPECT_EQ(Pull(kFortyCoded, 5), Bytes(5, 0x61));
  EXPECT_EQ(Pull(kKwKwKCoded, 7), kKwKwK);
  EXPECT_TRUE(plat::seam::TakeMessages().empty());
}

TEST_F(Codec, ShortBlocksAreRefused) {
  std::memset(ws.CodedBuffer, 0x5A, 16);
  for (int16_t length : {2, 1, 0, -1, -32768}) {
    std::memset(ws.PlainBuffer, 0x61, 4);
    EXPECT_EQ(zr::zr_PushFast32(&ws, length), -1) << length;
  }
  EXPECT_EQ(Coded(16), Bytes(16, 0x5A));  // nothing written
  EXPECT_EQ(Push(Bytes{1, 2, 3}), -14);
  EXPECT_EQ(Push(Bytes{7, 7, 7}), -14);  // any 3 bytes need 5 coded bytes
}
}  // namespace

namespace {
// Many blocks of every kind and of lengths over the whole range: the coded
// block equals the plain restatement's, and decodes back, whole and cut short.
TEST_F(Codec, RoundTripsMatchTheFormat) {
  samples::Rng r(7);
  int coded = 0;
  for (int i = 0; i < 160; ++i) {
    const size_t n = i < 40 ? 1 + i : i % 8 == 0 ? 32767 - r.Below(40) : 1 + r.Below(32767);
    const Bytes plain = samples::Any(n, 1000 + i, uint32_t(i));
    const Bytes expected = reftest::Encode(plain);
    const int got = n > 2 ? Push(plain) : zr::LzwEncode(ws.TableArea, plain.data(), int32_t(n), ws.CodedBuffer);
    if (expected.size() > n) {
      EXPECT_EQ(got, -14) << "block " << i << " of " << n;
      continue;
    }
    ++coded;
    ASSERT_EQ(got, int(expected.size())) << "block " << i << " of " << n;
    ASSERT_EQ(Coded(got), expected) << "block " << i << " of " << n;
    ASSERT_EQ(Pull(expected, int(n)), plain) << "block " << i << " of " << n;
    const int cut = 1 + int(r.Below(uint32_t(n)));
    ASSERT_EQ(Pull(expected, cut), Bytes(plain.begin(), plain.begin() + cut)) << "block " << i;
  }
  EXPECT_GT(coded, 80);
}
}  // namespace
