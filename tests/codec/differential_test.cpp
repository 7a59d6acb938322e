// The tuned encoder and decoder against the plain restatement in reference.h,
// byte for byte, over many generated blocks: every length class, every kind
// of content, blocks that span a dictionary reset, blocks given up, and
// damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/codec.h"
#include "codec/reference.h"
#include "codec/samples.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Tables {
  Bytes table = Bytes(zr::kLzwTableBytes);
};

// Lengths over the whole range, dense where the format has edges (the first
// batch, the reset after 7936 codes) and at the top.
std::vector<size_t> Lengths() {
  std::vector<size_t> n;
  for (size_t k = 1; k <= 40; ++k) n.push_back(k);
  for (size_t k : {255, 256, 257, 288, 289, 290, 511, 512, 513, 1023, 1024, 4095, 4096, 8191, 8192, 16383, 16384})
    n.push_back(k);
  for (size_t k = 32767; k > 32700; k -= 7) n.push_back(k);
  samples::Rng r(99);
  for (int k = 0; k < 60; ++k) n.push_back(1 + r.Below(32767));
  return n;
}

// One block: the encoder's result equals the reference's (or -14 exactly when
// the reference's block is longer), and both coded forms decode the same.
// The output is exactly the room the encoder is promised, so that a sanitized
// build sees any write beyond it, given-up blocks included.
void Check(Tables& t, const Bytes& plain, const std::string& what) {
  const size_t n = plain.size();
  const Bytes expected = reftest::Encode(plain);
  Bytes coded(size_t(zr::LzwEncodeRoom(int32_t(n))));
  const int32_t got = zr::LzwEncode(t.table.data(), plain.data(), int32_t(n), coded.data());
  if (expected.size() > n) {
    ASSERT_EQ(got, -14) << what;
  } else {
    ASSERT_EQ(got, int32_t(expected.size())) << what;
    ASSERT_EQ(Bytes(coded.begin(), coded.begin() + got), expected) << what;
  }
  Bytes back(n, 0xEE);
  ASSERT_EQ(zr::LzwDecode(t.table.data(), expected.data(), int32_t(expected.size()), back.data(), int32_t(n)), 0)
      << what;
  ASSERT_EQ(back, plain) << what;
}

TEST(CodecDifferential, EveryLengthAndKind) {
  Tables t;
  const std::vector<size_t> lengths = Lengths();
  for (size_t li = 0; li < lengths.size(); ++li)
    for (uint32_t kind = 0; kind < 7; ++kind) {
      // Long blocks of every kind would make the suite slow; the long ones
      // take a kind by turns.
      if (lengths[li] > 1024 && (li + kind) % 3 != 0) continue;
      const Bytes plain = samples::Any(lengths[li], 31 * li + kind, kind);
      Check(t, plain, "length " + std::to_string(lengths[li]) + " kind " + std::to_string(kind));
    }
}

TEST(CodecDifferential, ResetSpanningAndGivenUp) {
  Tables t;
  struct Case {
    const char* name;
    Bytes plain;
  };
  std::vector<Case> cases;
  // Wide vocabularies and small alphabets need more than 7936 codes; noise
  // and near-noise is given up, some of it only in the last batches.
  for (uint32_t v : {800u, 3000u, 20000u}) cases.push_back({"text", samples::Text(32767, v, v)});
  for (uint32_t a : {3u, 16u, 64u, 160u, 200u, 256u}) cases.push_back({"alphabet", samples::Noise(32767, a, a)});
  for (size_t n : {3, 4, 17, 300, 5000, 32000}) cases.push_back({"noise", samples::Noise(n, n)});
  // Text turning into noise near the end: the coded form passes the block
  // length late.
  Bytes late = samples::Text(30000, 5);
  const Bytes tail = samples::Noise(2767, 5);
  late.insert(late.end(), tail.begin(), tail.end());
  cases.push_back({"late noise", late});
  for (const Case& c : cases) Check(t, c.plain, std::string(c.name) + " " + std::to_string(c.plain.size()));
}

// Damaged streams: bits flipped, bytes cut off, garbage. The decoder stops
// with the reference's verdict, and what it decoded before the fault agrees.
TEST(CodecDifferential, DamagedStreamsAgreeWithTheReference) {
  Tables t;
  samples::Rng r(2024);
  int faults = 0;
  for (int i = 0; i < 300; ++i) {
    const size_t n = 1 + r.Below(i < 100 ? 600 : 32767);
    const Bytes plain = samples::Any(n, 500 + i, uint32_t(i));
    Bytes coded = reftest::Encode(plain);
    switch (i % 4) {
      case 0:
        for (uint32_t k = 0, flips = 1 + r.Below(4); k < flips; ++k)
          coded[2 + r.Below(uint32_t(coded.size() - 2))] ^= uint8_t(1u << r.Below(8));
        break;
      case 1:
        coded.resize(2 + r.Below(uint32_t(coded.size() - 2)));
        break;
      case 2:
        for (size_t k = 2 + r.Below(uint32_t(coded.size() - 2)); k < coded.size(); ++k) coded[k] = uint8_t(r.Next());
        break;
      default:
        coded.push_back(uint8_t(r.Next()));  // undamaged, with a byte behind it
        break;
    }
    Bytes expected;
    const int verdict = reftest::Decode(coded.data(), coded.size(), n, &expected);
    Bytes back(n, 0xEE);
    const int32_t got = zr::LzwDecode(t.table.data(), coded.data(), int32_t(coded.size()), back.data(), int32_t(n));
    ASSERT_EQ(got, verdict) << "stream " << i;
    if (verdict != 0) ++faults;
    ASSERT_EQ(Bytes(back.begin(), back.begin() + expected.size()), expected) << "stream " << i;
  }
  EXPECT_GT(faults, 100);
}
// Streams cut at every batch boundary and one byte either side, each in a
// buffer of exactly its own size: the decoder reads whole batches straight
// from its input and only the last, partial one through a copy, so the hand
// over between the two must give the reference's verdict and bytes.
TEST(CodecDifferential, StreamsCutAroundBatchBoundaries) {
  Tables t;
  const Bytes plain = samples::Text(32000, 77, 3000);  // spans a dictionary reset
  const Bytes coded = reftest::Encode(plain);
  ASSERT_LT(coded.size(), plain.size());
  std::vector<size_t> cuts;
  for (size_t at = 2, b = 0; at < coded.size(); at += 32 * size_t(reftest::WidthAt(b)), b = (b + 1) % 31)
    for (size_t k : {at - 1, at, at + 1})
      if (k >= 2 && k <= coded.size()) cuts.push_back(k);
  cuts.push_back(coded.size());
  ASSERT_GT(cuts.size(), 3u * 32);
  for (size_t cut : cuts) {
    const Bytes part(coded.begin(), coded.begin() + cut);
    Bytes expected;
    const int verdict = reftest::Decode(part.data(), part.size(), plain.size(), &expected);
    Bytes back(plain.size(), 0xEE);
    const int32_t got = zr::LzwDecode(t.table.data(), part.data(), int32_t(part.size()), back.data(), int32_t(plain.size()));
    ASSERT_EQ(got, verdict) << "cut at " << cut;
    ASSERT_EQ(Bytes(back.begin(), back.begin() + expected.size()), expected) << "cut at " << cut;
  }
}
// Codes at the edge of the dictionary: the entry the previous code began
// (whose last byte is the first of its own string), the first code of a
// period being the last single byte (whose number is that of the entry a
// previous code would have begun), and one code too far, in the first period
// and after the reset, in whole batches and in the last one of the input, and
// with the output ending inside the string or just before the string's
// 16-byte neighbourhood.
TEST(CodecDifferential, CodesAtTheDictionaryEdge) {
  Tables t;
  constexpr size_t kPeriod = 7936;
  struct Case {
    const char* what;
    std::vector<uint16_t> head;  // the first codes of the block
    std::vector<uint16_t> next;  // the first codes of the second period, if it comes
  };
  const std::vector<Case> cases = {
      {"last single byte first, then the entry it began", {255, 256, 257, 258, 97}, {}},
      {"after the reset", {97, 98, 256}, {255, 256, 257, 255, 259}},
      {"one code too far at the start", {256}, {}},
      {"one code too far after the reset", {97}, {256}},
      {"one code too far later", {97, 256, 258}, {}},
  };
  for (const Case& c : cases)
    for (size_t filler : {size_t(0), size_t(300)}) {
      // The first period filled up with single bytes, so that the second
      // period's codes come after exactly 7936.
      std::vector<uint16_t> codes = c.head;
      if (!c.next.empty()) {
        while (codes.size() < kPeriod) codes.push_back(codes.size() % 2 ? 98 : 99);
        codes.insert(codes.end(), c.next.begin(), c.next.end());
      }
      for (size_t k = 0; k < filler; ++k) codes.push_back(uint16_t(k % 200));
      // The plain length these codes would give if every one were good.
      std::vector<size_t> length(8192, 1);
      size_t plain = 0;
      for (size_t j = 0; j < codes.size(); ++j) {
        const size_t entry = 256 + j % kPeriod;
        const size_t l = codes[j] < 256 ? 1 : codes[j] < entry ? length[codes[j]] : length[entry - 1] + 1;
        plain += l;
        length[entry] = l + 1;
      }
      const Bytes coded = reftest::Pack(codes, plain);
      for (size_t n : {plain, plain - 1, plain > 20 ? plain - 17 : 1, size_t(1)}) {
        Bytes expected;
        const int verdict = reftest::Decode(coded.data(), coded.size(), n, &expected);
        Bytes back(n, 0xEE);
        const int32_t got = zr::LzwDecode(t.table.data(), coded.data(), int32_t(coded.size()), back.data(), int32_t(n));
        ASSERT_EQ(got, verdict) << c.what << ", " << filler << " more codes, " << n << " bytes";
        ASSERT_EQ(Bytes(back.begin(), back.begin() + expected.size()), expected)
            << c.what << ", " << filler << " more codes, " << n << " bytes";
      }
    }
}
}  // namespace

// Two blocks coded at once: each result and coded block exactly what the
// block gives alone, whichever of the two it is, whatever the other does
// (shorter, given up, nothing to code) and whatever the pair area held.
TEST(CodecDifferential, PairCodesAsTwoSingles) {
  Tables t;
  Bytes area(zr::kLzwPairTableBytes);
  const Bytes text = samples::Text(32767, 8, 3000);  // spans a dictionary reset
  const Bytes records = samples::Records(32000, 9), picture = samples::Picture(32000, 10);
  const Bytes noise = samples::Noise(32000, 11), narrow = samples::Noise(32767, 12, 200);
  Bytes lateNoise = samples::Text(30000, 13);
  const Bytes tail = samples::Noise(2767, 13);
  lateNoise.insert(lateNoise.end(), tail.begin(), tail.end());
  const Bytes runs(32767, 0x61), run40(40, 0x61);  // strings that each extend the last entry
  auto part = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); };
  struct Case {
    const char* name;
    Bytes a, b;
  };
  const Case cases[] = {
      {"text and records", text, records},
      {"picture and text", picture, text},
      {"noise given up beside text", noise, text},
      {"text beside noise given up", text, noise},
      {"both given up", noise, narrow},
      {"late noise beside runs", lateNoise, runs},
      {"runs and forty bytes", runs, run40},
      {"short and long", part(text, 300), records},
      {"long and short", records, part(picture, 17)},
      {"one, two and three bytes", part(text, 1), part(records, 2)},
      {"three bytes and one", part(noise, 3), part(text, 1)},
      {"nothing and a block", Bytes(), text},
      {"a block and nothing", picture, Bytes()},
      {"one full batch each", part(text, 288), part(runs, 256 * 257 / 2 + 1)},
      {"equal blocks", text, text},
  };
  auto single = [&](const Bytes& in, Bytes* out) {
    out->assign(size_t(zr::LzwEncodeRoom(int32_t(in.size()))), 0);
    return in.empty() ? zr::kPushTooShort : zr::LzwEncode(t.table.data(), in.data(), int32_t(in.size()), out->data());
  };
  uint8_t fill = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes sa, sb;
    const int32_t ra = single(c.a, &sa), rb = single(c.b, &sb);
    std::fill(area.begin(), area.end(), fill += 0x5B);  // any content the area may have
    Bytes pa(size_t(zr::LzwEncodeRoom(int32_t(c.a.size())))), pb(size_t(zr::LzwEncodeRoom(int32_t(c.b.size()))));
    int32_t r[2] = {0, 0};
    zr::LzwEncodePair(area.data(), c.a.data(), int32_t(c.a.size()), pa.data(), c.b.data(), int32_t(c.b.size()),
                      pb.data(), r);
    ASSERT_EQ(r[0], ra);
    ASSERT_EQ(r[1], rb);
    if (ra > 0) {
      EXPECT_EQ(Bytes(pa.begin(), pa.begin() + ra), Bytes(sa.begin(), sa.begin() + ra));
    }
    if (rb > 0) {
      EXPECT_EQ(Bytes(pb.begin(), pb.begin() + rb), Bytes(sb.begin(), sb.begin() + rb));
    }
  }
  // Many generated pairs of every length class and kind, the area kept from
  // pair to pair.
  const std::vector<size_t> lengths = Lengths();
  samples::Rng rng(321);
  for (int k = 0; k < 120; ++k) {
    const Bytes a = samples::Any(lengths[rng.Below(uint32_t(lengths.size()))], 700 + k, uint32_t(k));
    const Bytes b = samples::Any(lengths[rng.Below(uint32_t(lengths.size()))], 900 + k, uint32_t(k / 7));
    Bytes sa, sb;
    const int32_t ra = single(a, &sa), rb = single(b, &sb);
    Bytes pa(sa.size()), pb(sb.size());
    int32_t r[2];
    zr::LzwEncodePair(area.data(), a.data(), int32_t(a.size()), pa.data(), b.data(), int32_t(b.size()), pb.data(), r);
    ASSERT_EQ(r[0], ra) << "pair " << k;
    ASSERT_EQ(r[1], rb) << "pair " << k;
    if (ra > 0) {
      ASSERT_TRUE(std::equal(sa.begin(), sa.begin() + ra, pa.begin())) << "pair " << k;
    }
    if (rb > 0) {
      ASSERT_TRUE(std::equal(sb.begin(), sb.begin() + rb, pb.begin())) << "pair " << k;
    }
  }
}
