// Coded blocks that are damaged: the decoder stops, reports what it can detect
// and never reads or writes outside the coded buffer, its output and its tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/fixture.h"
#include "codec/samples.h"
#include "platform/seams.h"

namespace {
using codectest::Bytes;
using Codec = codectest::Codec;

// Overwrites code j of the batch that starts at byte offset start.
void Forge(Bytes& coded, size_t start, uint32_t j, uint32_t width, uint32_t value) {
  for (uint32_t b = 0; b < width; ++b) {
    const size_t bit = size_t(j) * width + b;
    uint8_t& byte = coded[start + bit / 8];
    byte = uint8_t((byte & ~(1u << (bit % 8))) | ((value >> b & 1) << (bit % 8)));
  }
}

constexpr int kAny = -1;  // damage the decoder cannot always tell from content

struct Damage {
  const char* what;
  int status;      // expected LzwDecode result, or kAny
  int plainLength;  // 0: the block's own
  std::function<void(Bytes&)> apply;
  int codedSize = 0;  // bytes of input the decoder is told of; 0: the coded buffer
};

class DamagedStreams : public Codec {
 protected:
  void SetUp() override {
    Codec::SetUp();
    plain = samples::Text(32000, 21, 3000);  // spans a dictionary reset
    const int length = Push(plain);
    ASSERT_GT(length, 2 + 12064 + 288);
    coded = Coded(length);
  }

  // Decodes the damaged block the storage's way, into an exact-size output
  // with a guard behind it, and checks that nothing else moved.
  void Check(const Damage& d) {
    SCOPED_TRACE(d.what);
    Bytes damaged = coded;
    d.apply(damaged);
    const int n = d.plainLength ? d.plainLength : int(plain.size());
    Load(damaged);
    const Bytes input(ws.CodedBuffer, ws.CodedBuffer + zr::kCodedBufferSize);
    std::memset(ws.PlainBuffer, 0x3C, zr::kPlainBufferSize);
    std::memset(ws.TableArea + zr::kLzwTableBytes, 0x5A, zr::kTableAreaSize - zr::kLzwTableBytes);

    std::vector<uint8_t> out(size_t(n) + 64, 0xEE);
    int status;
    if (d.codedSize) {
      status = zr::LzwDecode(ws.TableArea, ws.CodedBuffer, d.codedSize, out.data(), n);
    } else {
      plat::seam::CaptureMessages(true);
      EXPECT_EQ(zr::zr_PullFast32(&ws, int16_t(n), out.data()), n);
      const auto boxes = plat::seam::TakeMessages();
      status = boxes.empty() ? 0 : 1;
      if (!boxes.empty()) {
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Zarvo1.dll: Buffer overrun");
        EXPECT_EQ(boxes[0].caption, "TrMain:zr_PullFast32");
      }
      // The status itself, from the same decode.
      const int checked = zr::zr_PullChecked(&ws, int16_t(n), out.data());
      plat::seam::TakeMessages();
      EXPECT_EQ(checked != 0, status != 0);
      if (checked) status = checked;
    }
    if (d.status != kAny) {
      EXPECT_EQ(status, d.status);
    }
    EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, 0xEE)) << "written past the output";
    EXPECT_EQ(Bytes(ws.CodedBuffer, ws.CodedBuffer + zr::kCodedBufferSize), input) << "input changed";
    EXPECT_EQ(Bytes(ws.PlainBuffer, ws.PlainBuffer + zr::kPlainBufferSize), Bytes(zr::kPlainBufferSize, 0x3C));
    EXPECT_EQ(Bytes(ws.TableArea + zr::kLzwTableBytes, ws.TableArea + zr::kTableAreaSize),
              Bytes(zr::kTableAreaSize - zr::kLzwTableBytes, 0x5A));
  }

  Bytes plain, coded;
};

constexpr size_t kBatch0 = 2;
constexpr size_t kPeriod1 = 2 + 12064;  // the first batch after the reset

TEST_F(DamagedStreams, AreStoppedAndReported) {
  const Damage cases[] = {
      {"first code is no single byte", zr::kLzwBadCode, 0, [](Bytes& c) { Forge(c, kBatch0, 0, 9, 256); }},
      {"code equal to the next free code", zr::kLzwBadCode, 0, [](Bytes& c) { Forge(c, kBatch0, 5, 9, 256 + 5); }},
      {"code far above the next free code", zr::kLzwBadCode, 0, [](Bytes& c) { Forge(c, kBatch0, 9, 9, 511); }},
      {"code of the old period after the reset", zr::kLzwBadCode, 0,
       [](Bytes& c) { Forge(c, kPeriod1, 0, 9, 300); }},
      {"code above 8191 in a 13-bit batch", zr::kLzwBadCode, 0,
       [](Bytes& c) { Forge(c, kPeriod1 - 416, 100, 13, 8191); }},
      {"every byte 0xFF", zr::kLzwBadCode, 0, [](Bytes& c) { std::fill(c.begin() + 2, c.end(), 0xFF); }},
      // Zero codes are single bytes: an empty stream decodes as zeros until
      // the coded buffer runs out.
      {"plain length beyond what the buffer can hold", zr::kLzwInputEnd, 32767,
       [](Bytes& c) { std::fill(c.begin() + 2, c.end(), 0); c.resize(zr::kCodedBufferSize, 0); }},
      {"stream cut short, told its length", zr::kLzwInputEnd, 0, [](Bytes&) {}, 2 + 1000},
      {"cut inside a code", zr::kLzwInputEnd, 0, [](Bytes&) {}, 2 + 1},
      {"no input at all", zr::kLzwInputEnd, 0, [](Bytes&) {}, 1},
      {"header only", zr::kLzwInputEnd, 0, [](Bytes&) {}, 2},
      {"truncated, the rest of the buffer behind it", kAny, 0, [](Bytes& c) { c.resize(c.size() / 2); }},
      {"a batch dropped", kAny, 0, [](Bytes& c) { c.erase(c.begin() + 2 + 288, c.begin() + 2 + 288 + 320); }},
      {"a byte inserted", kAny, 0, [](Bytes& c) { c.insert(c.begin() + 500, 0x42); }},
  };
  for (const Damage& d : cases) Check(d);
}

// Flipped bits anywhere: whatever the decoder makes of them, it stays in
// bounds and ends. A flip that turns a code into another defined one cannot
// be noticed; one that makes a code not yet defined is.
TEST_F(DamagedStreams, FlippedBitsStayInBounds) {
  samples::Rng r(99);
  int reported = 0;
  for (int i = 0; i < 60; ++i) {
    std::vector<size_t> bits;
    for (uint32_t k = 0, count = 1 + r.Below(3); k < count; ++k) bits.push_back(16 + r.Below(uint32_t(coded.size() - 2) * 8));
    Damage d{"flipped bits", kAny, 0, [&](Bytes& c) {
               for (size_t bit : bits) c[bit / 8] ^= uint8_t(1u << bit % 8);
             }};
    Check(d);
    Bytes damaged = coded;
    d.apply(damaged);
    Bytes out(plain.size());
    if (zr::LzwDecode(ws.TableArea, damaged.data(), int32_t(damaged.size()), out.data(), int32_t(out.size())) != 0)
      ++reported;
  }
  EXPECT_GT(reported, 0);
}
}  // namespace
