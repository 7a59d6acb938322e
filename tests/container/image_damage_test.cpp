// Damaged container files: cut at every length, or with bytes of the prefix
// and the block tables changed. A load refuses them (122, 127) or gives a
// container whose reads answer 0 or 122; nothing reads or writes outside a
// block (run under ASan), and a refused load leaves the registry as it was.
// Damage costs only what it touches: whenever the prefix and segment 0 came
// through and the file is as long as the mode reads, both read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "frame/lifecycle.h"
#include "image_fixture.h"
#include "platform/seams.h"
#include "support/tempdir.h"

namespace {
using namespace zr;
using namespace imgtest;

class DamagedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryShutdown();
    LibraryStartup();
  }

  // Loads bytes as a container file and works every path a host would take
  // on what it got.
  void LoadAndUse(const std::vector<uint8_t>& bytes, int16_t mode, const std::string& what) {
    SCOPED_TRACE(what + ", mode " + std::to_string(mode));
    {
      std::ofstream f(path_, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The prefix and segment 0 came through whole, and the file is as long as
    // the mode reads: then they must be reachable, whatever else is damaged.
    size_t same = 0;
    while (same < bytes.size() && same < sample_.size() && bytes[same] == sample_[same]) ++same;
    const size_t front = 68 + seg0Stored_;
    const size_t reads = mode == kModeWhole ? sample_.size() - 4 : front + 32;  // no trailer needed
    const bool mustRead = mode != kModePrefixOnly && same >= front && bytes.size() >= reads;
    if (mustRead) ++mustRead_;

    SiloId id = -1;
    StatusCode st = zrv2_LoadSiloFile(&id, 0, path_.c_str(), mode);
    if (st != ST_OK || id == 0) {
      EXPECT_FALSE(mustRead) << st;
      EXPECT_TRUE(st == ST_OK || st == ST_BAD_SILO || st == ST_FILE_READ) << st;
      EXPECT_TRUE(st != ST_OK || bytes.empty()) << "nothing loaded from a file of " << bytes.size();
      EXPECT_EQ(id, 0);
      EXPECT_EQ(zrv2_SiloCount(), 0);
      return;
    }
    ++loaded_;
    SiloRecord* rec = Record(id);
    int32_t key = Rd32s(rec->Prefix + ZRV2_PFX_ACCESS_KEY);
    uint8_t pfx[ZRV2_PFX_SIZE];
    EXPECT_EQ(zrv2_GetSiloPfx(id, key, pfx), ST_OK);
    SegDescriptor d0 = GetDesc(rec->Prefix, 0), d1 = GetDesc(rec->Prefix, 1);
    const int16_t segs = RecordSegCount(rec);
    // Segment 0 is read whole: a length of 0 into a buffer that holds it.
    // Sizes beyond the file come only with no segment or prefix-only loads,
    // whose reads are refused before the buffer is looked at; a 32-bit test
    // could not allocate what a damaged prefix claims.
    const int32_t held = std::max(0, std::min({d0.ContentSize, d0.StoredSize, int32_t(bytes.size())}));
    std::vector<uint8_t> buffer(size_t(held) + 1);
    StatusCode r0 = zrv2_ReadData(id, key, 0, 0, 0, buffer.data(), 0);
    if (segs < 1)
      EXPECT_EQ(r0, ST_BAD_SEG);
    else if (mode == kModePrefixOnly)
      EXPECT_EQ(r0, ST_SEG_NOT_LOADED);
    else
      EXPECT_EQ(r0, d0.ContentSize >= 0 && d0.ContentSize <= d0.StoredSize ? ST_OK : ST_BAD_SILO);
    if (mustRead) {
      EXPECT_EQ(std::memcmp(pfx, samplePrefix_, ZRV2_PFX_SIZE), 0);
      EXPECT_EQ(r0, ST_OK);
      EXPECT_EQ(std::string(buffer.begin(), buffer.end() - 1), seg0_);
      if (r0 == ST_OK && std::memcmp(pfx, samplePrefix_, ZRV2_PFX_SIZE) == 0) ++reached_;
    }
    if (segs > 1 && d1.ContentSize <= (1 << 20)) {  // a damaged size may claim more than a test holds
      std::vector<uint8_t> out(size_t(std::max(d1.ContentSize, 0)) + 1);
      StatusCode whole = zrv2_ReadData(id, key, 1, 0, d1.ContentSize, out.data(), 0);
      StatusCode part = zrv2_ReadData(id, key, 1, d1.ContentSize / 2, d1.ContentSize - d1.ContentSize / 2,
                                      out.data(), 0);
      auto readable = [](StatusCode s) { return s == ST_OK || s == ST_BAD_SILO || s == ST_BAD_RANGE; };
      if (mode == kModeWhole) {
        EXPECT_TRUE(readable(whole)) << whole;
        EXPECT_TRUE(readable(part)) << part;
      } else {
        EXPECT_EQ(whole, ST_SEG_NOT_LOADED);
      }
    }
    MemVar out = 0;
    EXPECT_EQ(zrv2_SiloToHSLO(id, key, &out), mode == kModeWhole ? ST_OK : ST_SEG_NOT_LOADED);
    EXPECT_EQ(zrv2_ReleaseSilo(id), ST_OK);
  }

  void Report(const char* sweep) {
    std::printf("%s: %d loads, %d with the prefix and segment 0 intact, all %d read back\n", sweep, loaded_,
                mustRead_, reached_);
    EXPECT_EQ(reached_, mustRead_);
  }

  // A saved container whose segment 1 is compressed in small blocks, some
  // coded and some plain.
  std::vector<uint8_t> Sample() {
    plat::seam::CaptureMessages(true);  // damaged coded blocks make the decoder speak
    SiloId id = 0;
    EXPECT_EQ(zrv2_CreateSilo("damage", 4321, 0, 2, &id), ST_OK);
    EXPECT_EQ(zrv2_SetSegParms(id, 4321, 1, 0, 64), ST_OK);
    std::string seg0 = "segment zero", seg1;
    std::mt19937 noise(7);
    for (int i = 0; i < 300; ++i) seg1 += i % 128 < 64 ? char('a' + i % 3) : char(noise());
    EXPECT_EQ(zrv2_ReplaceData(id, 4321, seg0.data(), int32_t(seg0.size()), 0, 0), ST_OK);
    EXPECT_EQ(zrv2_ReplaceData(id, 4321, seg1.data(), int32_t(seg1.size()), 1, 1), ST_OK);
    std::vector<uint8_t> img = LiveImage(id, 4321);
    SegDescriptor d0 = GetDesc(Record(id)->Prefix, 0), d1 = GetDesc(Record(id)->Prefix, 1);
    EXPECT_LT(d1.BlockSize, 0);
    table0_ = 68 + size_t(d0.ContentSize);
    table1_ = 68 + size_t(d0.StoredSize) + size_t(d1.StoredSize) - 4 * size_t(BlockCount(d1) + 1);
    bool coded = false, plain = false;
    for (int i = 0; i < BlockCount(d1); ++i) (Rd32s(img.data() + table1_ + 4 * i) > 0 ? coded : plain) = true;
    EXPECT_TRUE(coded && plain);
    EXPECT_EQ(zrv2_ReleaseSilo(id), ST_OK);
    sample_ = img;
    seg0_ = seg0;
    seg0Stored_ = size_t(d0.StoredSize);
    std::memcpy(samplePrefix_, DecodedPrefix(img).data(), ZRV2_PFX_SIZE);
    return img;
  }

  size_t table0_ = 0, table1_ = 0;
  std::vector<uint8_t> sample_;
  std::string seg0_;
  size_t seg0Stored_ = 0;
  uint8_t samplePrefix_[ZRV2_PFX_SIZE] = {};
  int mustRead_ = 0, reached_ = 0;
  zrtest::TempDir dir_;
  std::string path_ = dir_.File("damaged.slo");
  int loaded_ = 0;
};

TEST_F(DamagedFile, CutAtEveryLength) {
  const std::vector<uint8_t> img = Sample();
  for (int16_t mode : {0, 1, 2})
    for (size_t n = 0; n <= img.size(); ++n)
      LoadAndUse(std::vector<uint8_t>(img.begin(), img.begin() + n), mode, "cut at " + std::to_string(n));
  EXPECT_GT(loaded_, 3);  // the whole file, and the lengths partial modes need
  Report("cut at every length");
}

TEST_F(DamagedFile, ChangedPrefixAndTableBytes) {
  const std::vector<uint8_t> img = Sample();
  std::vector<size_t> at;
  for (size_t i = 0; i < 68; ++i) at.push_back(i);
  for (size_t i = table0_; i < table0_ + 8; ++i) at.push_back(i);
  for (size_t i = table1_; i < img.size(); ++i) at.push_back(i);  // with the trailer
  for (size_t i : at)
    for (uint8_t flip : {0xFF, 0x80, 0x01, 0x40}) {
      std::vector<uint8_t> bytes = img;
      bytes[i] ^= flip;
      for (int16_t mode : {0, 1})
        LoadAndUse(bytes, mode, "byte " + std::to_string(i) + " ^ " + std::to_string(flip));
    }
  EXPECT_GT(loaded_, 0);
  Report("changed prefix and table bytes");
}
}  // namespace
