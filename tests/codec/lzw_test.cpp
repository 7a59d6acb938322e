// The coded block format byte for byte, the encode and decode calls with their
// workspace and message boxes, and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/codec.h"
#include "codec/fixture.h"
#include "codec/reference.h"
#include "codec/samples.h"
#include "frame/bytes.h"
#include "platform/seams.h"

namespace {
using codectest::Bytes;
using Codec = codectest::Codec;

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
      // The encoder gives up on it, but the format still holds it: the
      // decoder reads it from exactly its own bytes.
      Bytes back(n);
      ASSERT_EQ(zr::LzwDecode(ws.TableArea, expected.data(), int32_t(expected.size()), back.data(), int32_t(n)), 0);
      ASSERT_EQ(back, plain) << "block " << i << " of " << n;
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

namespace {
// Where each byte of a content makes the encoder emit a code (a miss), so that
// block lengths can be chosen by the number of codes they end with.
std::vector<bool> Misses(const Bytes& in) {
  // The codes of the first n bytes are the misses among bytes 1..n-1, plus
  // one; the misses of a prefix are those of the whole content.
  std::vector<bool> miss(in.size(), false);
  std::unordered_map<uint32_t, uint16_t> dict;
  uint32_t w = in[0], next = 256;
  for (size_t i = 1; i < in.size(); ++i) {
    auto it = dict.find(w << 8 | in[i]);
    if (it != dict.end()) {
      w = it->second;
      continue;
    }
    miss[i] = true;
    dict[w << 8 | in[i]] = uint16_t(next++);
    w = in[i];
  }
  return miss;
}

// The batch boundary: 256 codes fill one 9-bit batch exactly; one or two
// codes more go into a batch of their own at 10 bits, however few they are.
TEST_F(Codec, BlocksEndingAtTheFirstBatchBoundary) {
  const Bytes text = samples::Text(4000, 3);
  const std::vector<bool> miss = Misses(text);
  // The first lengths that end with 256 codes (last byte found), with 257
  // and with 258 codes (last byte missed, adding two codes at once).
  size_t hit256 = 0, miss257 = 0, miss258 = 0;
  size_t misses = 0;
  for (size_t n = 2; n <= text.size(); ++n) {
    const size_t before = misses;  // misses among bytes 1..n-2
    if (miss[n - 1]) ++misses;
    if (!miss[n - 1] && misses == 255 && !hit256) hit256 = n;   // 255 + final = 256 codes
    if (miss[n - 1] && before == 255 && !miss257) miss257 = n;  // 256 + final = 257 codes
    if (miss[n - 1] && before == 256 && !miss258) miss258 = n;  // 257 + final = 258 codes
  }
  ASSERT_TRUE(hit256 && miss257 && miss258);

  struct Case {
    size_t length, codes, codedLength;
  } cases[] = {{hit256, 256, 2 + 288}, {miss257, 257, 2 + 288 + 2}, {miss258, 258, 2 + 288 + 3}};
  for (const Case& c : cases) {
    const Bytes plain(text.begin(), text.begin() + c.length);
    ASSERT_EQ(reftest::Codes(plain).size(), c.codes);
    ASSERT_EQ(Push(plain), int(c.codedLength)) << c.codes << " codes";
    const Bytes coded = Coded(int(c.codedLength));
    EXPECT_EQ(coded, reftest::Encode(plain)) << c.codes << " codes";
    if (c.codes == 257) {
      // The 257th code is a single byte at 10 bits: the byte, then 0.
      EXPECT_EQ(coded[c.codedLength - 2], plain.back());
      EXPECT_EQ(coded[c.codedLength - 1], 0);
    }
    if (c.codes == 258) {
      const auto codes = reftest::Unpack(coded.data(), coded.size(), 258);
      EXPECT_EQ(codes[256], reftest::Codes(plain)[256]);
      EXPECT_EQ(codes[257], plain.back());
    }
    // The decoder reads a whole batch for the last one or two codes and
    // uses only them.
    EXPECT_EQ(Pull(coded, int(c.length)), plain) << c.codes << " codes";
  }
}

// More than 7936 codes: the 31st batch is written at 13 bits, the 32nd starts
// a new period at 9 bits with a single byte, and the block comes back whole.
TEST_F(Codec, TextSpanningADictionaryReset) {
  const Bytes plain = samples::Text(32700, 11, 3000);
  const auto codes = reftest::Codes(plain);
  ASSERT_GT(codes.size(), 7936u + 256u);
  const int length = Push(plain);
  ASSERT_GT(length, 0);
  const Bytes coded = Coded(length);
  ASSERT_EQ(coded, reftest::Encode(plain));

  // Period 0 takes 12064 bytes; its last batch (13 bits) ends with code 7935.
  const size_t batch30 = 2 + 12064 - 416, batch31 = 2 + 12064;
  const uint32_t bit = 255 * 13;
  const uint32_t last = (zr::Rd32(&coded[batch30 + bit / 8]) >> (bit % 8)) & 0x1FFF;
  EXPECT_EQ(last, codes[7935]);
  const uint32_t first = (coded[batch31] | coded[batch31 + 1] << 8) & 0x1FF;
  EXPECT_EQ(first, codes[7936]);
  EXPECT_LT(codes[7936], 256);

  EXPECT_EQ(Pull(coded, int(plain.size())), plain);
}

TEST_F(Codec, IncompressibleBlocksGiveUp) {
  EXPECT_EQ(Push(samples::Noise(32000, 5)), -14);
  EXPECT_EQ(Push(samples::Noise(32767, 6)), -14);
  EXPECT_EQ(Push(samples::Noise(300, 7)), -14);
}

// Decoding into the plain buffer, and the decode call's refusals.
TEST_F(Codec, PullDestinationsAndRefusals) {
  plat::seam::CaptureMessages(true);
  const Bytes plain = samples::Text(20000, 2);
  const int length = Push(plain);
  ASSERT_GT(length, 0);
  const Bytes coded = Coded(length);

  Load(coded);
  EXPECT_EQ(zr::zr_PullFast32(&ws, int16_t(plain.size()), nullptr), int16_t(plain.size()));
  EXPECT_EQ(Bytes(ws.PlainBuffer, ws.PlainBuffer + plain.size()), plain);
  EXPECT_TRUE(plat::seam::TakeMessages().empty());

  // Nothing to decode: nothing is touched, nothing is shown.
  const Bytes table(ws.TableArea, ws.TableArea + zr::kTableAreaSize);
  Bytes out(16, 0xEE);
  for (int16_t n : {0, -1, -32768}) {
    EXPECT_EQ(zr::zr_PullFast32(&ws, n, out.data()), n);
    EXPECT_EQ(zr::zr_PullChecked(&ws, n, out.data()), 0);
  }
  EXPECT_EQ(out, Bytes(16, 0xEE));
  EXPECT_EQ(Bytes(ws.TableArea, ws.TableArea + zr::kTableAreaSize), table);
  EXPECT_TRUE(plat::seam::TakeMessages().empty());

  // A destination that cannot be written: one box, and no decoding at all.
  static const uint8_t kReadOnly[64] = {1, 2, 3};
  uint8_t* readOnly = const_cast<uint8_t*>(kReadOnly);
  EXPECT_EQ(zr::zr_PullFast32(&ws, 64, readOnly), 64);
  EXPECT_EQ(zr::zr_PullChecked(&ws, 64, readOnly), zr::kPullBadWritePointer);
  EXPECT_EQ(zr::zr_PullFast32(&ws, 100, reinterpret_cast<uint8_t*>(uintptr_t(16))), 100);
  EXPECT_EQ(Bytes(ws.TableArea, ws.TableArea + zr::kTableAreaSize), table);
  // Writable, but the decoder's own tables or input.
  EXPECT_EQ(zr::zr_PullChecked(&ws, 100, ws.TableArea + 1000), zr::kPullBadWritePointer);
  EXPECT_EQ(zr::zr_PullChecked(&ws, 32767, ws.CodedBuffer), zr::kPullBadWritePointer);
  EXPECT_EQ(Bytes(ws.TableArea, ws.TableArea + zr::kTableAreaSize), table);
  EXPECT_EQ(Bytes(ws.CodedBuffer, ws.CodedBuffer + coded.size()), coded);
  const auto boxes = plat::seam::TakeMessages();
  ASSERT_EQ(boxes.size(), 5u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, "Bad write pointer");
    EXPECT_EQ(box.caption, "TrMain:zr_PullFast32");
  }
}

// A workspace that failed at load holds no buffers: encoding refuses,
// decoding touches nothing and shows nothing.
TEST(CodecWithoutWorkspace, RefusesAndTouchesNothing) {
  plat::seam::CaptureMessages(true);
  zr::CodecWorkspace none{};
  EXPECT_EQ(zr::zr_PushFast32(&none, 1000), -1);
  EXPECT_EQ(zr::zr_PushFast32(nullptr, 1000), -1);
  Bytes out(100, 0xEE);
  EXPECT_EQ(zr::zr_PullFast32(&none, 100, out.data()), 100);
  EXPECT_EQ(zr::zr_PullChecked(&none, 100, out.data()), zr::kPullNoWorkspace);
  EXPECT_EQ(zr::zr_PullFast32(nullptr, 100, nullptr), 100);
  EXPECT_EQ(out, Bytes(100, 0xEE));
  EXPECT_TRUE(plat::seam::TakeMessages().empty());
}
}  // namespace
