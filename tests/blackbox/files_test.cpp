// Images, container files and data files through the built library, called
// by name as the host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/loader.h"
#include "support/tempdir.h"

namespace {
using zrtest::ReadText;
using zrtest::WriteText;

// These tests save containers to files, hand them over as memory blocks, move data files in and
// out of segments, and meet files that another handle holds open. Filled builds the usual
// container, Seg turns a read into text that one comparison can check, and Keep records each id so
// that TearDown can release it. A container a test makes has to pass through Keep, or the final
// count of 0 fails. The folder test at the end stands outside the fixture and releases its own
// container.
class BlackBoxSiloFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    for (SiloId id : made_) ZR(zrv2_ReleaseSilo)(id);
    EXPECT_EQ(ZR(zrv2_SiloCount)(), 0);
  }
  SiloId Keep(SiloId id) {
    // Id 0 is what a failed load or adoption leaves behind, so it is dropped and never released.
    if (id) made_.push_back(id);
    return id;
  }
  // A container with both segments filled, segment 1 compressed.
  SiloId Filled() {
    SiloId id = 0;
    EXPECT_EQ(ZR(zrv2_CreateSilo)("yard", kKey, 0, 2, &id), ST_OK);
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, kKey, seg0_.data(), int32_t(seg0_.size()), 0, 0), ST_OK);
    EXPECT_EQ(ZR(zrv2_ReplaceData)(id, kKey, seg1_.data(), int32_t(seg1_.size()), 1, 1), ST_OK);
    return Keep(id);
  }
  // A failed read comes back as text such as "status 133", so a test can expect either the content
  // or a status in the same comparison.
  std::string Seg(SiloId id, int16_t seg, int32_t size) {
    std::string s(size_t(size), '?');
    StatusCode st = ZR(zrv2_ReadData)(id, kKey, seg, 0, size, s.data(), 0);
    return st == ST_OK ? s : "status " + std::to_string(st);
  }
  std::vector<uint8_t> Prefix(SiloId id) {
    std::vector<uint8_t> p(ZRV2_PFX_SIZE);
    EXPECT_EQ(ZR(zrv2_GetSiloPfx)(id, kKey, p.data()), ST_OK);
    return p;
  }

  static constexpr int32_t kKey = 2024;
  std::string seg0_ = "yard camera, 640 x 480";
  // The long run of one letter gives compression something to shorten, and the 40 varied bytes
  // after it bring the content to 40040 bytes.
  std::string seg1_ = std::string(40000, 'm') + "a frame that does not repeat: 0123456789";
  std::vector<SiloId> made_;
  zrtest::TempDir dir_;
};

TEST_F(BlackBoxSiloFiles, SaveAndLoadInEveryMode) {
  SiloId id = Filled();
  std::string path = dir_.File("yard.slo");
  ASSERT_EQ(ZR(zrv2_SaveSiloFile)(id, kKey, path.c_str()), ST_OK);
  uintptr_t address = 0;
  int32_t size = 0;
  ASSERT_EQ(ZR(zrv2_SiloPtrAndSize)(id, kKey, &address, &size), ST_OK);
  // The file is the container's image in memory, byte for byte, with nothing added around it.
  EXPECT_EQ(ReadText(path), std::string(reinterpret_cast<const char*>(address), size_t(size)));

  // Mode 0 loads everything, mode 1 the prefix and segment 0, mode 2 the prefix alone. A segment
  // left out reads as status 133, and a container that lacks one cannot be handed out as a block.
  for (int16_t mode : {0, 1, 2}) {
    SiloId back = -1;
    ASSERT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, path.c_str(), mode), ST_OK);
    Keep(back);
    EXPECT_EQ(Prefix(back), Prefix(id)) << mode;
    EXPECT_EQ(Seg(back, 0, int32_t(seg0_.size())), mode < 2 ? seg0_ : "status 133");
    EXPECT_EQ(Seg(back, 1, int32_t(seg1_.size())), mode == 0 ? seg1_ : "status 133");
    MemVar h = 0;
    EXPECT_EQ(ZR(zrv2_SiloToHSLO)(back, kKey, &h), mode == 0 ? ST_OK : ST_SEG_NOT_LOADED);
  }
  EXPECT_EQ(ZR(zrv2_LoadSiloFile)(nullptr, 0, path.c_str(), 3), ST_BAD_SILO);

  // A new container saves as 72 bytes, which a mode-2 load cannot read.
  SiloId fresh = 0;
  ASSERT_EQ(ZR(zrv2_CreateSilo)("new", 0, 0, 2, &fresh), ST_OK);
  Keep(fresh);
  std::string small = dir_.File("new.slo");
  ASSERT_EQ(ZR(zrv2_SaveSiloFile)(fresh, 0, small.c_str()), ST_OK);
  // That is the 68-byte prefix and a 4-byte trailer with no segment data between them.
  EXPECT_EQ(std::filesystem::file_size(small), 72u);
  SiloId back = -1;
  EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, small.c_str(), 2), ST_FILE_READ);
  EXPECT_EQ(back, 0);

  // Missing file: nothing loaded. Id 0: an empty file.
  back = -1;
  EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, dir_.File("none.slo").c_str(), 0), ST_OK);
  EXPECT_EQ(back, 0);
  // The path still holds the first container's image, so a size of 0 shows that the save emptied
  // an existing file.
  ASSERT_EQ(ZR(zrv2_SaveSiloFile)(0, 0, path.c_str()), ST_OK);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(BlackBoxSiloFiles, ImagesToTheHostAndBack) {
  SiloId id = Filled();
  MemVar h = 0;
  ASSERT_EQ(ZR(zrv2_SiloToHSLO)(id, kKey, &h), ST_OK);
  int32_t n = ZR(tauMemVarSize)(h);
  ASSERT_GE(n, 72);

  // A copy makes a second container; with a wrong key the copy is gone.
  auto copyOf = [&] {
    MemVar c = ZR(tauAllocMemVar)(n, 0);
    ZR(tauCopyVar)(ZR(tauMemVarPtr)(c), ZR(tauMemVarPtr)(h), n);
    return c;
  };
  SiloId second = -1;
  // A successful adoption takes the block over, so the test does not free the copy; releasing the
  // container is enough.
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(copyOf(), kKey, 0, &second), ST_OK);
  Keep(second);
  EXPECT_EQ(Prefix(second), Prefix(id));
  EXPECT_EQ(Seg(second, 1, int32_t(seg1_.size())), seg1_);
  SiloId refused = -1;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(copyOf(), kKey + 1, 0, &refused), ST_ACCESS_DENIED);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(ZR(zrv2_SiloCount)(), 2);

  // Not an image (version 2): refused, and the block stays the host's.
  MemVar bad = copyOf();
  static_cast<uint8_t*>(ZR(tauMemVarPtr)(bad))[4] = 2;
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(bad, kKey, 0, &refused), ST_BAD_SILO);
  // The caller has to free a block refused as no image, unlike one refused for its key, which is
  // already gone.
  EXPECT_EQ(ZR(tauIsValidMemVar)(bad), ZRV2_TRUE);
  EXPECT_EQ(ZR(tauFreeMemVar)(bad), 0);
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(h, kKey, 0, &refused), ST_BAD_SILO);  // the live image itself

  // A mode-1 adoption of just the prefix and segment 0.
  uint8_t d0[16];
  ASSERT_EQ(ZR(zrv2_VBGetSegInfo)(id, kKey, 0, d0), ST_OK);
  // Bytes 4 to 7 of the descriptor hold the stored size, lowest byte first: 2A 01 00 00 would give
  // 298. The top byte is widened to unsigned before the shift, because a value of 128 or more
  // would overflow a signed int.
  int32_t stored0 = int32_t(d0[4] | d0[5] << 8 | d0[6] << 16 | uint32_t(d0[7]) << 24);
  MemVar part = ZR(tauAllocMemVar)(68 + stored0, 0);
  ZR(tauCopyVar)(ZR(tauMemVarPtr)(part), ZR(tauMemVarPtr)(h), 68 + stored0);
  // Mode 0 needs the whole image and refuses this one, but leaves the block with the caller, which
  // is why the same block can be tried again in mode 1.
  EXPECT_EQ(ZR(zrv2_HSLOToSilo)(part, kKey, 0, &refused), ST_BAD_SILO);
  SiloId seg0only = -1;
  ASSERT_EQ(ZR(zrv2_HSLOToSilo)(part, kKey, 1, &seg0only), ST_OK);
  Keep(seg0only);
  EXPECT_EQ(Seg(seg0only, 0, int32_t(seg0_.size())), seg0_);
}

TEST_F(BlackBoxSiloFiles, DataFiles) {
  SiloId id = Filled();
  std::string ten = dir_.File("ten.bin");
  WriteText(ten, "0123456789");
  // Length -1 means up to the end of the file: from offset 4 of 10 bytes, 6 are read and become
  // the whole of segment 1.
  ASSERT_EQ(ZR(zrv2_LoadDataFile)(id, kKey, ten.c_str(), 1, 4, -1, 0, 0), ST_OK);
  EXPECT_EQ(Seg(id, 1, 6), "456789");
  // Offset 4 and length 7 would end at 11, one past the file's 10 bytes.
  EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, kKey, ten.c_str(), 1, 4, 7, 0, 0), ST_BAD_RANGE);
  EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, kKey, dir_.File("none").c_str(), 1, 0, -1, 0, 0), ST_FILE_MISSING);

  std::string twenty = dir_.File("twenty.bin");
  WriteText(twenty, "ABCDEFGHIJKLMNOPQRST");
  // The 6 bytes of the segment go over file bytes 2 to 7, and the bytes on both sides stay.
  ASSERT_EQ(ZR(zrv2_SaveDataFile)(id, kKey, 1, 0, twenty.c_str(), 2, -1), ST_OK);
  EXPECT_EQ(ReadText(twenty), "AB456789IJKLMNOPQRST");
  // Only "456" is written, over "AB4", so the "56789" from the save before follows it.
  ASSERT_EQ(ZR(zrv2_SaveDataFile)(id, kKey, 1, 0, twenty.c_str(), 0, 3), ST_OK);
  EXPECT_EQ(ReadText(twenty), "45656789IJKLMNOPQRST");
  ASSERT_EQ(ZR(zrv2_SaveDataFile)(0, 0, 1, 0, twenty.c_str(), 0, -1), ST_OK);
  EXPECT_EQ(ReadText(twenty), "");

  MemVar block = 0;
  // Length 0 reads from offset 2 to the end of the segment, which gives 4 bytes in a new block
  // that the caller frees. Offset 7 below lies beyond the 6 bytes and gives a status instead.
  ASSERT_EQ(ZR(zrv2_ReadDataHandle)(id, kKey, 1, 2, 0, &block), ST_OK);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(ZR(tauMemVarPtr)(block)), 4), "6789");
  EXPECT_EQ(ZR(tauFreeMemVar)(block), 0);
  EXPECT_EQ(ZR(zrv2_ReadDataHandle)(id, kKey, 1, 7, 0, &block), ST_NO_MEMORY);
  EXPECT_EQ(ZR(zrv2_ReadSegBStr)(id, kKey, 0, 0, 0, 0), ST_OK);
  EXPECT_EQ(ZR(zrv2_ReadSegBStr)(id, kKey, 1, 0, 0, 0), ST_NO_MEMORY);
}
TEST_F(BlackBoxSiloFiles, FilesHeldByOthers) {
  SiloId id = Filled();
  std::string path = dir_.File("held.slo");
  ASSERT_EQ(ZR(zrv2_SaveSiloFile)(id, kKey, path.c_str()), ST_OK);
  const std::string saved = ReadText(path);

  // Held open without sharing: neither a container load nor a data-file
  // load or save gets in, and the file stays as it was.
  uint32_t h = ZR(intFileOpen)(path.c_str(), 2, 16);
  ASSERT_NE(h, 0u);
  SiloId back = -1;
  EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, path.c_str(), 0), ST_FILE_OPEN);
  EXPECT_EQ(back, 0);
  EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, kKey, path.c_str(), 1, 0, -1, 0, 0), ST_FILE_OPEN);
  EXPECT_EQ(ZR(zrv2_SaveDataFile)(id, kKey, 1, 0, path.c_str(), 0, -1), ST_FILE_OPEN);
  // The handle has to be closed before the file is read back, since it shuts out other opens.
  ZR(intFileClose)(h);
  EXPECT_EQ(ReadText(path), saved);
  EXPECT_EQ(Seg(id, 1, int32_t(seg1_.size())), seg1_);

  // Held by a reader that lets others read: a container load still works.
  h = ZR(intFileOpen)(path.c_str(), 0, 32);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(ZR(zrv2_LoadSiloFile)(&back, 0, path.c_str(), 0), ST_OK);
  Keep(back);
  ZR(intFileClose)(h);
}
}  // namespace

namespace {
// A folder exists, holds no bytes and loads nothing, on both builds alike.
TEST(BlackBoxFolders, SizedAndLoadedAsAnEmptyFile) {
  zrtest::TempDir dir;
  const std::string folder = dir.Path().string();
  EXPECT_EQ(ZR(intFileExists)(folder.c_str()), -1);
  // The size alone cannot tell a folder from an empty or missing file; each gives 0.
  EXPECT_EQ(ZR(intFileSize)(folder.c_str()), 0);
  for (int16_t mode : {0, 1, 2}) {
    SiloId id = -1;
    EXPECT_EQ(ZR(zrv2_LoadSiloFile)(&id, 0, folder.c_str(), mode), ST_OK) << mode;
    EXPECT_EQ(id, 0) << mode;
  }
  SiloId id = 0;
  ASSERT_EQ(ZR(zrv2_CreateSilo)("dir", 0, 0, 2, &id), ST_OK);
  ASSERT_EQ(ZR(zrv2_ReplaceData)(id, 0, "kept", 4, 1, 0), ST_OK);
  EXPECT_EQ(ZR(zrv2_LoadDataFile)(id, 0, folder.c_str(), 1, 0, -1, 0, 0), ST_OK);
  uint8_t desc[16];
  ASSERT_EQ(ZR(zrv2_VBGetSegInfo)(id, 0, 1, desc), ST_OK);
  int32_t size = 0;
  // Bytes 8 to 11 of the descriptor hold the content size, here the 4 bytes of "kept".
  std::memcpy(&size, desc + 8, 4);
  EXPECT_EQ(size, 4);  // nothing read, nothing changed
  EXPECT_EQ(ZR(zrv2_SaveSiloFile)(id, 0, folder.c_str()), ST_FILE_OPEN);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(ZR(zrv2_ReleaseSilo)(id), ST_OK);
}
}  // namespace
