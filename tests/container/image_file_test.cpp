// Container files: saving, loading in each mode, and what a bad file does.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "container/image.h"
#include "frame/lifecycle.h"
#include "image_fixture.h"
#include "platform/seams.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace {
using namespace zr;
using namespace imgtest;

using zrtest::ReadBytes;
using zrtest::WriteBytes;

class SiloFile : public ::testing::Test {
 protected:
  // Several tests return without releasing their containers, so the library is shut down and
  // started again before each one.
  void SetUp() override {
    LibraryShutdown();
    LibraryStartup();
  }
  // A container adopted from a built image.
  SiloId Adopt(const ImageRecipe& recipe) {
    SiloId id = 0;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(zrv2_HSLOToSilo(HostBlock(BuildImage(recipe)), recipe.key, 0, &id), ST_OK);
    return id;
  }
  // Loads path in mode; expects the registry unchanged on failure.
  StatusCode Load(const std::string& path, int16_t mode, SiloId* id) {
    int32_t before = zrv2_SiloCount();
    *id = -1;
    // The id goes in as -1, so a 0 found after a failure was written by the call and is not left
    // over from the caller.
    StatusCode st = zrv2_LoadSiloFile(id, 0, path.c_str(), mode);
    // ST_OK with id 0 is the answer for a missing or empty file; it too must leave the registry
    // count alone.
    if (st != ST_OK || *id == 0) {
      EXPECT_EQ(*id, 0);
      EXPECT_EQ(zrv2_SiloCount(), before);
    }
    return st;
  }
  // Copies as many bytes as the lock reports available, not the size the prefix claims, so a
  // partial load shows how much it really kept.
  std::vector<uint8_t> Held(SiloId id) {
    uint32_t available = 0;
    const uint8_t* p = LockImage(Record(id)->ImageHandle, nullptr, &available);
    return std::vector<uint8_t>(p, p + available);
  }
  // The fixture is built anew for each test, so files do not carry over; the count of directory
  // entries further down relies on that.
  zrtest::TempDir dir_;
};

TEST_F(SiloFile, RoundTripInEveryMode) {
  ImageRecipe recipe;
  recipe.seg0 = "zero zero";
  recipe.seg1 = "the bulk content of segment one";
  recipe.key = 1234;
  const std::vector<uint8_t> img = BuildImage(recipe);
  SiloId id = Adopt(recipe);
  std::string path = dir_.File("a.slo");
  ASSERT_EQ(zrv2_SaveSiloFile(id, 1234, path.c_str()), ST_OK);
  EXPECT_EQ(ReadBytes(path), img);  // ImageSize bytes, ending with RandomA and RandomB
  // A finished save must leave no file with this suffix beside its target.
  EXPECT_FALSE(std::filesystem::exists(path + ".zv2-new"));
  const std::vector<uint8_t> pfx = DecodedPrefix(img);
  // Nine content bytes in blocks of 4 make 3 blocks: 9 bytes, three table entries of 4 and a
  // closing entry of 4, 25 in all.
  const size_t stored0 = 9 + 4 * 3 + 4;

  struct Case {
    int16_t mode;
    size_t held;
  } cases[] = {{0, img.size()}, {1, 68 + 32 + stored0}, {2, 68 + 32}};
  // The partial modes keep 32 bytes beyond what they are named for: mode 2 holds 100 bytes and
  // mode 1 holds 125, both less than the 164 of the whole image.
  for (const Case& c : cases) {
    SiloId got = 0;
    ASSERT_EQ(Load(path, c.mode, &got), ST_OK) << c.mode;
    ASSERT_NE(got, 0);
    EXPECT_EQ(Record(got)->Mode, c.mode);
    EXPECT_EQ(Held(got), std::vector<uint8_t>(img.begin(), img.begin() + c.held)) << c.mode;
    uint8_t p[ZRV2_PFX_SIZE];
    ASSERT_EQ(zrv2_GetSiloPfx(got, 1234, p), ST_OK);
    EXPECT_EQ(std::vector<uint8_t>(p, p + ZRV2_PFX_SIZE), pfx) << c.mode;
    EXPECT_EQ(Record(got)->FailedTries, 0);
  }
}

TEST_F(SiloFile, ContentSurvivesSaveAndLoad) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("gate", 99, 0, 2, &id), ST_OK);
  std::string seg0 = "settings of the gate camera", seg1;
  // The text repeats every 6 bytes, so it compresses well, but its letters shift by one every 5000
  // bytes: byte 5000 is 'a' + 1 = 'b'. A stretch read from the wrong place can therefore show up.
  // The length also exceeds what 16 bits can count.
  for (int i = 0; i < 70000; ++i) seg1 += char("frame "[i % 6] + (i / 5000));
  // The second pass replaces the content of the same container, so it also covers going from plain
  // to compressed storage.
  for (bool compress : {false, true}) {
    ASSERT_EQ(zrv2_ReplaceData(id, 99, seg0.data(), int32_t(seg0.size()), 0, 0), ST_OK);
    ASSERT_EQ(zrv2_ReplaceData(id, 99, seg1.data(), int32_t(seg1.size()), 1, compress), ST_OK);
    std::string path = dir_.File(compress ? "c.slo" : "p.slo");
    ASSERT_EQ(zrv2_SaveSiloFile(id, 99, path.c_str()), ST_OK);
    // Compression changes the stored size, so the file length is checked against the current
    // prefix in both passes.
    EXPECT_EQ(int64_t(std::filesystem::file_size(path)), ImageSize(Record(id)->Prefix));
    uint8_t want[ZRV2_PFX_SIZE], got[ZRV2_PFX_SIZE];
    ASSERT_EQ(zrv2_GetSiloPfx(id, 99, want), ST_OK);
    for (int16_t mode : {0, 1, 2}) {
      SiloId back = 0;
      ASSERT_EQ(Load(path, mode, &back), ST_OK);
      ASSERT_EQ(zrv2_GetSiloPfx(back, 99, got), ST_OK);
      EXPECT_EQ(std::memcmp(want, got, ZRV2_PFX_SIZE), 0) << mode;
      std::string r0(seg0.size(), '?'), r1(seg1.size(), '?');
      // Segment 0 is present in modes 0 and 1, segment 1 in mode 0 only; a read of a segment left
      // out is refused with its own status.
      EXPECT_EQ(zrv2_ReadData(back, 99, 0, 0, int32_t(r0.size()), r0.data(), 0),
                mode == 2 ? ST_SEG_NOT_LOADED : ST_OK);
      EXPECT_EQ(zrv2_ReadData(back, 99, 1, 0, int32_t(r1.size()), r1.data(), 0),
                mode == 0 ? ST_OK : ST_SEG_NOT_LOADED);
      if (mode < 2) {
        EXPECT_EQ(r0, seg0);
      }
      if (mode == 0) {
        EXPECT_EQ(r1, seg1) << compress;
      }
      EXPECT_EQ(zrv2_ReleaseSilo(back), ST_OK);
    }
  }
}

TEST_F(SiloFile, NewContainerFileAndItsPartialLoads) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("cam", 0, 0, 2, &id), ST_OK);
  std::string path = dir_.File("new.slo");
  ASSERT_EQ(zrv2_SaveSiloFile(id, 0, path.c_str()), ST_OK);
  std::vector<uint8_t> file = ReadBytes(path);
  // With both segments empty the file is just the 68-byte prefix and the 4-byte trailer.
  ASSERT_EQ(file.size(), 72u);
  EXPECT_EQ(std::memcmp(file.data() + ZRV2_PFX_SIZE, Record(id)->Prefix + ZRV2_PFX_RANDOM_A, 4), 0);

  SiloId got = 0;
  EXPECT_EQ(Load(path, 0, &got), ST_OK);
  EXPECT_NE(got, 0);
  EXPECT_EQ(Load(path, 2, &got), ST_FILE_READ);  // reads 68 + 2 x 16 bytes
  // Mode 1 needs at least the same 100 bytes as mode 2, so the 72-byte file is too short for it as
  // well, though a whole load accepts it.
  EXPECT_EQ(Load(path, 1, &got), ST_FILE_READ);
}

TEST_F(SiloFile, ModeOneAtItsExactSize) {
  ImageRecipe recipe;
  recipe.seg0 = "abcdefgh";  // stored 8 + 8 + 4
  recipe.seg1 = "x";         // stored 9: the file ends before 68 + 32 + 20
  std::vector<uint8_t> img = BuildImage(recipe);
  std::string path = dir_.File("m1.slo");
  SiloId got = 0;
  WriteBytes(path, img);
  // The file has 68 + 20 + 9 + 4 = 101 bytes. Segment 0 ends at byte 88 and is complete, yet the
  // load wants the full 120.
  EXPECT_EQ(Load(path, 1, &got), ST_FILE_READ);
  // What follows segment 0 is not examined in this mode, so filler bytes are enough to reach the
  // length.
  img.resize(68 + 32 + 20, 0xEE);
  WriteBytes(path, img);
  ASSERT_EQ(Load(path, 1, &got), ST_OK);
  EXPECT_EQ(Record(got)->Mode, kModeSeg0);
  // At 119 bytes the load fails again, which pins the limit to the exact byte.
  img.pop_back();
  WriteBytes(path, img);
  EXPECT_EQ(Load(path, 1, &got), ST_FILE_READ);
}

TEST_F(SiloFile, NothingToLoadAndRefusedLoads) {
  SiloId got = 0;
  EXPECT_EQ(Load(dir_.File("missing.slo"), 0, &got), ST_OK);
  EXPECT_EQ(got, 0);
  WriteBytes(dir_.File("empty.slo"), {});
  EXPECT_EQ(Load(dir_.File("empty.slo"), 0, &got), ST_OK);
  EXPECT_EQ(got, 0);

  std::vector<uint8_t> img = BuildImage(ImageRecipe{"zero", "one"});
  std::string path = dir_.File("x.slo");
  WriteBytes(path, img);
  for (int16_t mode : {3, -1, 100}) EXPECT_EQ(Load(path, mode, &got), ST_BAD_SILO) << mode;
  // Shorter than its stored sizes, and not a container at all.
  WriteBytes(path, std::vector<uint8_t>(img.begin(), img.end() - 5));
  // Five bytes are gone: the 4-byte trailer and the last byte of segment 1's block table.
  EXPECT_EQ(Load(path, 0, &got), ST_BAD_SILO);
  // 200 bytes are more than the prefix and the 32 bytes after it, so the status points to the
  // content and not to a short read.
  WriteBytes(path, std::vector<uint8_t>(200, 'A'));
  for (int16_t mode : {0, 1, 2}) EXPECT_EQ(Load(path, mode, &got), ST_BAD_SILO) << mode;
  WriteBytes(path, std::vector<uint8_t>(50, 'A'));
  // 50 bytes do not even fill the prefix, so this counts as a failed read and not as a bad
  // container.
  EXPECT_EQ(Load(path, 0, &got), ST_FILE_READ);
}

TEST_F(SiloFile, AccessKeysTravelWithTheFile) {
  ImageRecipe recipe;
  recipe.seg1 = "secret";
  recipe.key = 77;
  SiloId id = Adopt(recipe);
  std::string path = dir_.File("k.slo");
  EXPECT_EQ(zrv2_SaveSiloFile(id, 76, path.c_str()), ST_ACCESS_DENIED);
  // The refused save must not have created the file.
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(zrv2_SaveSiloFile(id, 77, path.c_str()), ST_OK);
  SiloId got = 0;
  // Called directly because Load passes 0 as the key. The key is not checked here but at the first
  // access, where the one stored in the prefix decides.
  ASSERT_EQ(zrv2_LoadSiloFile(&got, 12345, path.c_str(), 0), ST_OK);  // loads whatever the key
  uint8_t p[ZRV2_PFX_SIZE];
  EXPECT_EQ(zrv2_GetSiloPfx(got, 1, p), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_GetSiloPfx(got, 77, p), ST_OK);
  EXPECT_EQ(Rd32s(p + ZRV2_PFX_ACCESS_KEY), 77);
}

TEST_F(SiloFile, SavingIdZeroAndRefusedSaves) {
  std::string path = dir_.File("z.slo");
  // The 300 old bytes make it visible that saving id 0 empties an existing file. Such a file later
  // loads as ST_OK with id 0.
  WriteBytes(path, std::vector<uint8_t>(300, 1));
  ASSERT_EQ(zrv2_SaveSiloFile(0, 0, path.c_str()), ST_OK);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  ImageRecipe recipe;
  recipe.seg0 = "zero";
  recipe.seg1 = "one one one one";  // long enough for a mode-1 load of its file
  SiloId id = Adopt(recipe);
  EXPECT_EQ(zrv2_SaveSiloFile(id, 0, dir_.File("no/such/folder/f.slo").c_str()), ST_FILE_OPEN);
  EXPECT_EQ(zrv2_SaveSiloFile(id + 1000, 0, path.c_str()), ST_BAD_SILO);

  // A partial container holds no segment 1 bytes to save.
  ASSERT_EQ(zrv2_SaveSiloFile(id, 0, path.c_str()), ST_OK);
  SiloId part = 0;
  // Mode 1 needs 68 + 32 + 12 = 112 bytes and this file has 119. With just "one" in segment 1 it
  // would have 95, and the load would fail before the save could be tried.
  ASSERT_EQ(zrv2_LoadSiloFile(&part, 0, path.c_str(), 1), ST_OK);
  std::string other = dir_.File("p.slo");
  EXPECT_EQ(zrv2_SaveSiloFile(part, 0, other.c_str()), ST_SEG_NOT_LOADED);
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SiloFile, FailedWriteKeepsTheOldFile) {
  ImageRecipe a, b;
  a.seg1 = "the first container's content";
  b.seg1 = "the second one, which never reaches the disk";
  SiloId ida = Adopt(a), idb = Adopt(b);
  std::string path = dir_.File("keep.slo");
  ASSERT_EQ(zrv2_SaveSiloFile(ida, 0, path.c_str()), ST_OK);
  const std::vector<uint8_t> old = ReadBytes(path);

  // The second image is 164 bytes long, so even 100 written bytes leave it incomplete. Each case
  // must keep the old file byte for byte.
  for (int shortBy : {-1, 0, 10, 100}) {  // -1: the write fails outright
    if (shortBy < 0)
      plat::seam::FailWrite(1);
    else
      plat::seam::ShortWrite(1, uint32_t(shortBy));
    EXPECT_EQ(zrv2_SaveSiloFile(idb, 0, path.c_str()), ST_FILE_READ) << shortBy;
    EXPECT_EQ(ReadBytes(path), old) << shortBy;
    EXPECT_FALSE(std::filesystem::exists(path + ".zv2-new"));
  }
  SiloId got = 0;
  ASSERT_EQ(zrv2_LoadSiloFile(&got, 0, path.c_str(), 0), ST_OK);
  EXPECT_EQ(Held(got), old);

  // With no file before it, a failed save leaves none.
  std::string fresh = dir_.File("fresh.slo");
  plat::seam::FailWrite(1);
  EXPECT_EQ(zrv2_SaveSiloFile(idb, 0, fresh.c_str()), ST_FILE_READ);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // Counts the directory entries: only keep.slo may be there, so a leftover under any name would
  // be noticed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}
TEST_F(SiloFile, FailedAllocationsLeaveNothingBehind) {
  ImageRecipe recipe;
  recipe.seg0 = "zero zero zero";
  recipe.seg1 = "one one one one one one one";
  SiloId id = Adopt(recipe);
  std::string path = dir_.File("alloc.slo");
  ASSERT_EQ(zrv2_SaveSiloFile(id, 0, path.c_str()), ST_OK);
  const std::vector<uint8_t> saved = ReadBytes(path);

  // Fail the 1st, 2nd, ... allocation until the call gets through.
  auto countdown = [&](const char* what, const std::function<StatusCode()>& call) {
    for (uint32_t n = 1;; ++n) {
      // Both counts are taken anew in each round and before the failure is armed, so they describe
      // the state the failed call must return to.
      int64_t live = plat::seam::LiveBlocks();
      int32_t silos = zrv2_SiloCount();
      plat::seam::FailAllocation(n);
      StatusCode st = call();
      bool failed = plat::seam::AllocationFailedSinceArmed();
      plat::seam::FailAllocation(0);
      // The loop ends when no allocation failed, not when the call answers ST_OK. A call that hid
      // a failure behind ST_OK would be caught by the status check below.
      if (!failed) {
        EXPECT_EQ(st, ST_OK) << what;
        return;
      }
      EXPECT_EQ(st, ST_NO_MEMORY) << what << " failing allocation " << n;
      EXPECT_EQ(plat::seam::LiveBlocks(), live) << what << " failing allocation " << n;
      EXPECT_EQ(zrv2_SiloCount(), silos) << what << " failing allocation " << n;
      EXPECT_EQ(ReadBytes(path), saved) << what;
      // Bounds the loop, which has no limit of its own; the ASSERT leaves only the lambda.
      ASSERT_LT(n, 20u) << what;
    }
  };
  for (int16_t mode : {0, 1, 2})
    countdown("load", [&] {
      SiloId got = -1;
      StatusCode st = zrv2_LoadSiloFile(&got, 0, path.c_str(), mode);
      // A load that gets through is released at once, so its container does not stay registered.
      if (st == ST_OK) zrv2_ReleaseSilo(got);
      return st;
    });
  // The save goes to the file whose bytes are in saved, so each failed round also shows that the
  // old file survived.
  countdown("save", [&] { return zrv2_SaveSiloFile(id, 0, path.c_str()); });
}
}  // namespace
