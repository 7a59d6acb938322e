// Hand-built images through the built library: every stored form the readers
// read, and damage of each kind, handed in as a block and loaded as a file in
// each mode. Damage costs only the part it touches: the prefix, an intact
// segment and the intact blocks of a damaged one still read, and a save
// writes back the bytes that came in.
//
// The images carry RandomA 0, so their prefix is stored plain and is built
// here byte by byte from the layout alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/files.h"
#include "support/loader.h"
#include "support/tempdir.h"

namespace {
using Bytes = std::vector<uint8_t>;

using zrtest::Append32;
using zrtest::Put16;
using zrtest::Put32;
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Codes of 9 bits packed least significant bit first: single bytes only.
Bytes Codes9(const std::string& text) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    acc |= uint32_t(c) << bits;
    for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) out.push_back(uint8_t(acc));
  }
  if (bits) out.push_back(uint8_t(acc));
  return out;
}
// Forty bytes "a" as a coded block without its 2-byte header.
const Bytes kForty = {0x61, 0x00, 0x06, 0x14, 0x38, 0x90, 0x60, 0x41, 0x83, 0x02, 0x01};

struct Seg {
  Bytes stored;
  int32_t content;
  int16_t blockSize;
  int32_t storedSize = INT32_MIN;  // INT32_MIN: the length of stored
};
// Content and its plain table: entry i is -(1 + i * b), then last.
Seg Plain(const std::string& content, int16_t b, int32_t last, int16_t blockSize) {
  Bytes v = B(content);
  int32_t n = int32_t((content.size() + size_t(b) - 1) / size_t(b));
  for (int32_t i = 0; i < n; ++i) Append32(v, -(1 + i * b));
  Append32(v, last);
  return {v, int32_t(content.size()), blockSize};
}
Seg Blocks(const Bytes& blocks, const std::vector<int32_t>& table, int32_t content, int16_t blockSize) {
  Bytes v = blocks;
  for (int32_t e : table) Append32(v, e);
  return {v, content, blockSize};
}

// The whole image: plain prefix, the stored bytes of the segments below
// segCount, and the trailer.
Bytes Image(const Seg& s0, const Seg& s1, int16_t segCount = 2, uint16_t version = 1) {
  Bytes img(ZRV2_PFX_SIZE, 0);
  std::memcpy(img.data(), "SILO", 4);
  Put16(img, ZRV2_PFX_VERSION, version);
  Put16(img, ZRV2_PFX_SEG_COUNT, uint16_t(segCount));
  Put16(img, ZRV2_PFX_RANDOM_B, 0x2345);  // RandomA stays 0
  std::memcpy(img.data() + ZRV2_PFX_NAME, "FORMCAM ", ZRV2_PFX_NAME_SIZE);
  img[ZRV2_PFX_STAMP_MONTH] = 3, img[ZRV2_PFX_STAMP_DAY] = 5, Put16(img, ZRV2_PFX_STAMP_YEAR, 2001);
  img[ZRV2_PFX_STAMP_HOUR] = 9, img[ZRV2_PFX_STAMP_MINUTE] = 4, img[ZRV2_PFX_STAMP_SECOND] = 7;
  const Seg* segs[] = {&s0, &s1};
  int32_t offset = ZRV2_PFX_SIZE;
  for (int s = 0; s < 2 && s < segCount; ++s) {
    const Seg& g = *segs[s];
    int32_t stored = g.storedSize == INT32_MIN ? int32_t(g.stored.size()) : g.storedSize;
    const size_t d = ZRV2_PFX_DESCRIPTORS + ZRV2_DESC_SIZE * size_t(s);
    Put32(img, d + ZRV2_DESC_DATA_OFFSET, uint32_t(stored ? offset : 0));
    Put32(img, d + ZRV2_DESC_STORED_SIZE, uint32_t(stored));
    Put32(img, d + ZRV2_DESC_CONTENT_SIZE, uint32_t(g.content));
    Put16(img, d + ZRV2_DESC_SEG_TAG, uint16_t(7 + s));
    Put16(img, d + ZRV2_DESC_BLOCK_SIZE, uint16_t(g.blockSize));
    offset += stored;
    img = img + g.stored;
  }
  return img + Bytes(img.begin() + ZRV2_PFX_RANDOM_A, img.begin() + ZRV2_PFX_RANDOM_A + 4);
}

// What a read gives: the bytes, or a status other than 0.
struct Want {
  StatusCode st;
  std::string bytes;
};
Want W(const std::string& s) { return {ST_OK, s}; }
Want W(StatusCode st) { return {st, ""}; }
std::string Show(const Want& w) { return w.st ? std::to_string(w.st) : "\"" + (w.bytes.size() > 12 ? w.bytes.substr(0, 9) + "..." : w.bytes) + "\""; }

struct Range {
  int32_t at, length;
};

struct Row {
  const char* what;
  Bytes image;
  StatusCode block[3], file[3];  // load status in modes 0, 1, 2
  Want seg0, whole1;
  Range r1, r2;
  Want range1, range2;
};

using zrtest::ReadText;

class BlackBoxImageForms : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(ZR(zrv2_SiloCount)(), 0); }

  // The container's reads, checked against the row; mode 0 also saves,
  // tries an edit where segment 1 is damaged, and replaces segment 0.
  std::string Use(const Row& r, SiloId id, int16_t mode) {
    uint8_t pfx[ZRV2_PFX_SIZE];
    EXPECT_EQ(ZR(zrv2_GetSiloPfx)(id, 0, pfx), ST_OK);
    EXPECT_EQ(std::memcmp(pfx, r.image.data(), ZRV2_PFX_SIZE), 0) << "the prefix";
    const bool noSegs = r.seg0.st == ST_BAD_SEG;
    std::string seg0(64, '\xEE');
    StatusCode st0 = ZR(zrv2_ReadData)(id, 0, 0, 0, 0, seg0.data(), 0);  // read whole, whatever the length
    Want got0 = st0 ? W(st0) : W(seg0.substr(0, r.seg0.bytes.size()));
    EXPECT_EQ(Show(got0), Show(mode == 2 && !noSegs ? W(ST_SEG_NOT_LOADED) : r.seg0)) << "segment 0";
    if (st0 == ST_OK) {
      EXPECT_EQ(uint8_t(seg0[r.seg0.bytes.size()]), 0xEE);
    }

    auto read1 = [&](int32_t at, int32_t length) {
      std::string out(size_t(length) + 1, '\xEE');
      StatusCode st = ZR(zrv2_ReadData)(id, 0, 1, at, length, out.data(), 0);
      EXPECT_EQ(uint8_t(out.back()), 0xEE);
      return st ? W(st) : W(out.substr(0, size_t(length)));
    };
    const Want notHeld = noSegs ? W(ST_BAD_SEG) : W(ST_SEG_NOT_LOADED);
    uint8_t d1[16] = {};
    EXPECT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 1, d1), ST_OK);
    const int32_t n1 = int32_t(d1[8] | d1[9] << 8 | d1[10] << 16 | uint32_t(d1[11]) << 24);
    const bool compressed = (d1[15] & 0x80) != 0;
    Want whole = read1(0, n1);
    Want a = read1(r.r1.at, r.r1.length), b = read1(r.r2.at, r.r2.length);
    EXPECT_EQ(Show(whole), Show(mode ? notHeld : r.whole1)) << "segment 1 whole";
    EXPECT_EQ(Show(a), Show(mode ? notHeld : r.range1)) << "segment 1 range 1";
    EXPECT_EQ(Show(b), Show(mode ? notHeld : r.range2)) << "segment 1 range 2";
    if (mode != 0) return "";

    // The same bytes go back, damage and all.
    const std::string path = dir_.File("saved.slo");
    EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 0, path.c_str()), ST_OK);
    const std::string want(r.image.begin(), r.image.end());
    EXPECT_EQ(ReadText(path), want) << "saved back";
    const bool exact = ReadText(path) == want;
    MemVar handed = 0;
    EXPECT_EQ(ZR(zrv2_SiloToHSLO)(id, 0, &handed), ST_OK);
    EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(handed), r.image.data(), r.image.size()), 0) << "handed out";

    // An edit or a switch of a damaged segment 1 is refused and changes
    // nothing; segment 0 is replaced all the same, and segment 1 reads as
    // it did.
    if (!noSegs && r.whole1.st == ST_BAD_SILO) {
      EXPECT_EQ(ZR(zrv2_SetDataCprs)(id, 0, 1, compressed ? 0 : 1), ST_BAD_SILO);
      EXPECT_EQ(ZR(zrv2_WriteData)(id, 0, 1, "x", 0, 1, 0), ST_BAD_SILO);
      EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 0, path.c_str()), ST_OK);
      EXPECT_EQ(ReadText(path), want) << "after the refused edits";
    }
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, 0, "new value", 9, 0, 0), noSegs ? ST_BAD_SEG : ST_OK);
    if (!noSegs) {
      EXPECT_EQ(Show(read1(r.r1.at, r.r1.length)), Show(r.range1)) << "range 1 after segment 0 changed";
      EXPECT_EQ(Show(read1(r.r2.at, r.r2.length)), Show(r.range2)) << "range 2 after segment 0 changed";
    }
    return exact ? " same" : " DIFFERS";
  }

  // Loads the row in mode as a block and as a file; returns the statuses.
  std::string Load(const Row& r, int16_t mode) {
    SCOPED_TRACE(std::string(r.what) + ", mode " + std::to_string(mode));
    std::string shown;
    MemVar h = ZR(tauAllocMemVar)(int32_t(r.image.size()), 0);
    std::memcpy(ZR(tauMemVarPtr)(h), r.image.data(), r.image.size());
    SiloId id = -1;
    StatusCode st = ZR(zrv2_HSLOToSilo)(h, 0, mode, &id);
    EXPECT_EQ(st, r.block[mode]) << "handed in";
    shown += std::to_string(st);
    if (st == ST_OK) {
      shown += Use(r, id, mode);
      EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
    } else {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(std::memcmp(ZR(tauMemVarPtr)(h), r.image.data(), r.image.size()), 0);  // still the host's
      ZR(tauFreeMemVar)(h);
    }
    const std::string path = dir_.File("form.slo");
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(r.image.data()), std::streamsize(r.image.size()));
    }
    id = -1;
    st = ZR(zrv2_LoadSiloFile)(&id, 0, path.c_str(), mode);
    EXPECT_EQ(st, r.file[mode]) << "loaded from a file";
    shown += " / " + std::to_string(st);
    if (st == ST_OK) {
      EXPECT_NE(id, 0);
      shown += Use(r, id, mode);
      EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
    } else {
      EXPECT_EQ(id, 0);
    }
    return shown;
  }
  zrtest::TempDir dir_;
};

TEST_F(BlackBoxImageForms, EveryFormReadsAndDamageCostsOnlyWhatItTouches) {
  const Seg zero = Plain("zero", 4, 4, 4);  // segment 0: "zero", blocks of 4
  const std::string forty(40, 'a'), content = forty + "bcdefg";
  // Segment 1 in blocks of 40: the first coded, the second plain.
  const Bytes blocks = kForty + B("bcdefg");
  const Seg packed = Blocks(blocks, {1, -12, 18}, 46, -40);
  auto with = [](Seg s, auto change) {
    change(s);
    return s;
  };
  auto table = [&](std::vector<int32_t> t) { return Blocks(blocks, t, 46, -40); };

  const StatusCode ok3[3] = {ST_OK, ST_OK, ST_OK}, bad3[3] = {ST_BAD_SILO, ST_BAD_SILO, ST_BAD_SILO},
                   bad0[3] = {ST_BAD_SILO, ST_OK, ST_OK},
                   // Mode 1 reads 68 + 16 x SegCount + segment 0's stored size bytes.
                   short1[3] = {ST_OK, ST_FILE_READ, ST_OK};
  const Range inFirst{2, 3}, inSecond{41, 3};
  auto row = [&](const char* what, Bytes image, const StatusCode* block, const StatusCode* file, Want seg0,
                 Want whole1, Want range1, Want range2, Range r1 = {2, 3}, Range r2 = {41, 3}) {
    Row r{what, std::move(image), {block[0], block[1], block[2]}, {file[0], file[1], file[2]},
          seg0, whole1, r1, r2, range1, range2};
    return r;
  };
  const Want z = W("zero"), all = W(content), aaa = W("aaa"), cde = W("cde"), bad = W(ST_BAD_SILO);
  const Seg plain10 = Plain("abcdefghij", 4, -13, 4);

  const Row rows[] = {
      row("coded and plain blocks", Image(zero, packed), ok3, ok3, z, all, aaa, cde, inFirst, inSecond),
      row("compressed mode, plain stored form", Image(zero, Blocks(B(content), {-1, -41, -81}, 46, -40)), ok3,
          ok3, z, all, aaa, cde),
      row("coded block not shorter than its plain length",
          Image(zero, Blocks(kForty + Codes9("bcdefg"), {1, 12, 19}, 46, -40)), ok3, ok3, z, all, aaa, cde),
      row("plain length reached before the last code", Image(zero, Blocks(kForty + kForty, {1, 12, 23}, 45, -40)),
          ok3, ok3, z, W(forty + "aaaaa"), aaa, aaa),
      row("spare bytes before the table", Image(zero, Blocks(blocks + Bytes(3, 0xEE), {1, -12, 18}, 46, -40)),
          ok3, ok3, z, all, aaa, cde),
      row("plain segment 1", Image(zero, plain10), ok3, short1, z, W("abcdefghij"), W("cde"), W("ij"), {2, 3},
          {8, 2}),
      row("table entry 0 is 5", Image(zero, table({5, -12, 18})), ok3, ok3, z, bad, bad, bad),
      row("later entry out of order", Image(zero, table({1, -12, 5})), ok3, ok3, z, bad, aaa, bad),
      row("block outside the stored bytes", Image(zero, table({1, 12, 400})), ok3, ok3, z, bad, aaa, bad),
      row("plain block of a wrong length", Image(zero, table({1, -12, 16})), ok3, ok3, z, bad, aaa, bad),
      row("segment 1 table beyond its stored bytes",
          Image(zero, with(packed, [](Seg& s) { s.content = 846; })), ok3, ok3, z, bad, bad, bad),
      row("plain segment 1 content beyond its stored bytes",
          Image(zero, with(plain10, [](Seg& s) { s.content = 30; })), ok3, short1, z, bad, W("cde"), bad, {2, 3},
          {24, 4}),
      row("segment 0 content beyond its stored bytes", Image(with(zero, [](Seg& s) { s.content = 13; }), packed),
          ok3, ok3, bad, all, aaa, cde),
      row("segment 1 block size -32768", Image(zero, with(packed, [](Seg& s) { s.blockSize = -32768; })), ok3,
          ok3, z, bad, bad, bad),
      row("Version 2", Image(zero, packed, 2, 2), bad3, ok3, z, all, aaa, cde),
      row("SegCount 0", Image(zero, packed, 0), ok3, ok3, W(ST_BAD_SEG), W(ST_BAD_SEG), W(ST_BAD_SEG),
          W(ST_BAD_SEG)),
      row("SegCount 3", Image(zero, packed, 3), bad3, bad3, z, all, aaa, cde),
      row("segment 1 stored size negative", Image(zero, with(packed, [](Seg& s) { s.storedSize = -5; })), bad0,
          bad0, z, all, aaa, cde),
  };
  // An image cut short of its stored sizes: only the partial modes hold it
  // (a file of it is also shorter than mode 1 reads).
  Row cut = rows[0];
  cut.what = "cut 5 bytes short";
  cut.image.resize(cut.image.size() - 5);
  const StatusCode cutBlock[3] = {ST_BAD_SILO, ST_OK, ST_OK}, cutFile[3] = {ST_BAD_SILO, ST_FILE_READ, ST_OK};

  const bool show = std::getenv("ZRV2_SHOW_TABLE") != nullptr;
  auto run = [&](const Row& r) {
    std::string modes[3];
    for (int16_t mode : {0, 1, 2}) modes[mode] = Load(r, mode);
    if (show)
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", r.what, modes[0].c_str(), modes[1].c_str(),
                  modes[2].c_str(), Show(r.seg0).c_str(), Show(r.whole1).c_str(), Show(r.range1).c_str(),
                  Show(r.range2).c_str());
  };
  for (const Row& r : rows) run(r);
  std::copy(cutBlock, cutBlock + 3, cut.block);
  std::copy(cutFile, cutFile + 3, cut.file);
  run(cut);
}
}  // namespace
