// Handing images to the host and adopting host blocks as containers.
#include <gtest/gtest.h>

#include <functional>

#include "container/image.h"
#include "frame/lifecycle.h"
#include "image_fixture.h"
#include "platform/seams.h"

namespace {
using namespace zr;
using namespace imgtest;

// Moves container images between host memory blocks and the library's records and checks who owns
// the block after each step. Images built from a recipe, some cut or patched, go into a host block
// that is then validated or adopted as a container. A block refused as an image stays with the
// host; an accepted one becomes the container's own, or gives way to a copy when it lacks room for
// the trailer. Live block counts and forced allocation failures show which side holds a block.
// SetUp restarts the library, so container counts begin at zero.
class Image : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shutdown runs first because tests leave containers unreleased; without it they would add to
    // the counts that later tests check with zrv2_SiloCount.
    LibraryShutdown();
    LibraryStartup();
  }
};

// Changes decoded prefix fields of a built image and scrambles it again.
std::vector<uint8_t> WithPrefix(std::vector<uint8_t> img, const std::function<void(uint8_t*)>& change) {
  // Descriptors are scrambled inside an image, so the change has to fall between the two calls.
  // The image comes in by value, which lets one built image serve many cases.
  UnscramblePrefix(img.data());
  change(img.data());
  ScramblePrefix(img.data());
  return img;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
  v.resize(n);
  return v;
}

TEST_F(Image, ValidateImageRefusesOnlyWhatIsNoImageInItsMode) {
  ImageRecipe recipe;
  recipe.seg0 = "segment zero";  // 12 bytes: 3 blocks, stored 28
  recipe.seg1 = "abcdefghij";    // stored 26
  const std::vector<uint8_t> full = BuildImage(recipe);
  ASSERT_EQ(full.size(), 68u + 28 + 26 + 4);
  ImageRecipe crecipe = recipe;
  crecipe.seg1Compressed = true;
  const std::vector<uint8_t> packed = BuildImage(crecipe);
  // 68 + 28 + 10 = 106. Three blocks need four 4-byte entries, at 106, 110, 114 and 118, so t1 +
  // 12 is the last one.
  const size_t t1 = 68 + 28 + 10;  // segment 1's table in both images
  // Patches 32 raw bits without unscrambling. That works at offsets 0 and 4, which lie in the
  // plain first 12 bytes of the prefix, and in the segment table behind the prefix.
  auto entry = [](std::vector<uint8_t> v, size_t at, int32_t value) {
    Wr32(v.data() + at, uint32_t(value));
    return v;
  };
  // Changes one descriptor through the decoded prefix, leaving the block bytes and tables as they
  // were, so descriptor and data can disagree.
  auto desc = [&](int seg, const std::function<void(SegDescriptor&)>& f) {
    return WithPrefix(full, [&](uint8_t* p) {
      SegDescriptor d = GetDesc(p, seg);
      f(d);
      PutDesc(p, seg, d);
    });
  };
  // Sizes follow from 68 + 28 + 26 = 122 bytes without the trailer: 122 pass in mode 0 and 121 do
  // not. With a count in front, 118 image bytes fill a block of 122, yet 4 of those belong to the
  // count, so it is refused. A stored size of 0x7FFFFFF0 added to 96 passes 2147483647, so a
  // 32-bit sum would turn negative and seem to fit.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int16_t mode;
    StatusCode want;
    bool withCount = false;
  } cases[] = {
      {"whole image", full, 0, ST_OK},
      {"whole image without its trailer", Cut(full, full.size() - 4), 0, ST_OK},
      {"one byte short of its stored sizes", Cut(full, full.size() - 5), 0, ST_BAD_SILO},
      {"mode 1 at 68 + segment 0", Cut(full, 68 + 28), 1, ST_OK},
      {"mode 1 one byte short", Cut(full, 68 + 27), 1, ST_BAD_SILO},
      {"mode 2 at 68 bytes", Cut(full, 68), 2, ST_OK},
      {"67 bytes", Cut(full, 67), 2, ST_BAD_SILO},
      {"mode 3", full, 3, ST_BAD_SILO},
      {"mode -1", full, -1, ST_BAD_SILO},
      {"no magic", entry(full, 0, 0x4F4C4953 + 1), 0, ST_BAD_SILO},
      {"version 2", entry(full, 4, 0x00020002), 0, ST_BAD_SILO},
      {"segment count 0", entry(full, 4, 0x00000001), 0, ST_OK},
      {"segment count -1", entry(full, 4, 0xFFFF0001), 1, ST_OK},
      {"segment count 3", entry(full, 4, 0x00030001), 2, ST_BAD_SILO},
      {"after a 4-byte count", full, 0, ST_OK, true},
      {"after a count, 4 bytes short", Cut(full, full.size() - 8), 0, ST_BAD_SILO, true},
      {"negative stored size", desc(1, [](SegDescriptor& d) { d.StoredSize = -26; }), 0, ST_BAD_SILO},
      {"stored sizes that wrap 32 bits", desc(1, [](SegDescriptor& d) { d.StoredSize = 0x7FFFFFF0; }), 0,
       ST_BAD_SILO},
      {"negative stored size of segment 0", desc(0, [](SegDescriptor& d) { d.StoredSize = -28; }), 1,
       ST_BAD_SILO},
      {"negative stored size beyond the mode", desc(1, [](SegDescriptor& d) { d.StoredSize = -26; }), 1, ST_OK},
      // Damage inside a segment is met by the operations on that segment.
      {"content longer than its stored bytes", desc(1, [](SegDescriptor& d) { d.ContentSize = 20; }), 0, ST_OK},
      {"segment 0 content beyond its stored bytes", desc(0, [](SegDescriptor& d) { d.ContentSize = 13; }), 1,
       ST_OK},
      {"negative content", desc(0, [](SegDescriptor& d) { d.ContentSize = -1; }), 0, ST_OK},
      {"block size -32768", desc(1, [](SegDescriptor& d) { d.BlockSize = -32768; }), 0, ST_OK},
      {"damage in segment 1 is no concern of mode 1",
       desc(1, [](SegDescriptor& d) { d.ContentSize = 1000; }), 1, ST_OK},
      {"compressed segment 1", packed, 0, ST_OK},
      {"compressed table starting at 5", entry(packed, t1, 5), 0, ST_OK},
      {"compressed table out of order", entry(packed, t1 + 4, -9), 0, ST_OK},
      {"compressed block beyond the block bytes", entry(packed, t1 + 12, 40), 0, ST_OK},
  };
  for (const Case& c : cases) {
    // Validation only looks at the block, so the test frees it after an accepted image just as
    // after a refused one.
    MemVar h = HostBlock(c.bytes, c.withCount);
    EXPECT_EQ(ValidateImage(h, c.mode), c.want) << c.what;
    tauFreeMemVar(h);
  }
  EXPECT_EQ(ValidateImage(0, 0), ST_BAD_SILO);
}

TEST_F(Image, AdoptionTakesTheBlockOverOnlyOnceItValidates) {
  ImageRecipe recipe;
  recipe.seg0 = "zero";
  recipe.seg1 = "the content of segment one";
  recipe.key = 77;
  const std::vector<uint8_t> img = BuildImage(recipe);

  // Accepted: the block is the container's image and its prefix the record's.
  MemVar h = HostBlock(img);
  // Starting at -1 tells an id that was set to 0 apart from one that was never written.
  SiloId id = -1;
  ASSERT_EQ(zrv2_HSLOToSilo(h, 77, 0, &id), ST_OK);
  ASSERT_NE(id, 0);
  // The same handle means that no copy was made: this image already has room for its trailer.
  EXPECT_EQ(Record(id)->ImageHandle, h);
  uint8_t pfx[ZRV2_PFX_SIZE];
  ASSERT_EQ(zrv2_GetSiloPfx(id, 77, pfx), ST_OK);
  EXPECT_EQ(std::vector<uint8_t>(pfx, pfx + ZRV2_PFX_SIZE), DecodedPrefix(img));
  EXPECT_EQ(zrv2_GetSiloPfx(id, 78, pfx), ST_ACCESS_DENIED);  // the adopted key guards it

  // The live image itself is no block to adopt a second time.
  id = -1;
  int64_t live = plat::seam::LiveBlocks();
  // A second record on this handle would leave two containers owning one block. The refusal zeroes
  // the id and leaves no record behind, as the unchanged block count shows.
  EXPECT_EQ(zrv2_HSLOToSilo(h, 77, 0, &id), ST_BAD_SILO);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
  EXPECT_EQ(zrv2_SiloCount(), 1);

  // A refused key: the validated block went with the released container.
  MemVar h2 = HostBlock(img);
  // Taken after HostBlock, so it includes h2. The refused call ends one block lower: h2 is gone
  // and must not be freed here.
  live = plat::seam::LiveBlocks();
  id = -1;
  EXPECT_EQ(zrv2_HSLOToSilo(h2, 5, 0, &id), ST_ACCESS_DENIED);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(plat::seam::LiveBlocks(), live - 1);
  EXPECT_EQ(zrv2_SiloCount(), 1);

  // Refused as an image: the block stays the host's, untouched.
  std::vector<uint8_t> v2 = img;
  // Byte 4 is the low byte of the version, in the plain part of the prefix, so nothing needs
  // scrambling again.
  v2[4] = 2;
  MemVar h3 = HostBlock(v2);
  live = plat::seam::LiveBlocks();
  // Mode 0 is refused because of the version; 3 and -1 are no valid modes whatever the image
  // holds.
  for (int16_t mode : {0, 3, -1}) {
    id = -1;
    EXPECT_EQ(zrv2_HSLOToSilo(h3, 77, mode, &id), ST_BAD_SILO) << mode;
    EXPECT_EQ(id, 0);
  }
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
  EXPECT_EQ(std::memcmp(tauMemVarPtr(h3), v2.data(), v2.size()), 0);
  EXPECT_EQ(zrv2_SiloCount(), 1);
  tauFreeMemVar(h3);

  // No slot: the block stays the host's and the out id is not written.
  MemVar h4 = HostBlock(img);
  // Armed after HostBlock, whose own allocation would otherwise use up the failure. The call then
  // fails at its first allocation, the record.
  plat::seam::FailAllocation(1);
  id = -1;
  EXPECT_EQ(zrv2_HSLOToSilo(h4, 77, 0, &id), ST_NO_MEMORY);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(zrv2_SiloCount(), 1);
  tauFreeMemVar(h4);
}

TEST_F(Image, ImageWithoutRoomForItsTrailerMovesIntoABlockWithIt) {
  ImageRecipe recipe;
  recipe.seg0 = "zero";
  recipe.seg1 = "one two three";
  const std::vector<uint8_t> img = BuildImage(recipe);
  const std::vector<uint8_t> cut = Cut(img, img.size() - 4);

  // Out of memory for the copy: refused, and the block is still the host's.
  MemVar h = HostBlock(cut, true);
  SiloId id = -1;
  plat::seam::FailAllocation(2);  // the record is the first allocation
  EXPECT_EQ(zrv2_HSLOToSilo(h, 0, 0, &id), ST_NO_MEMORY);
  EXPECT_EQ(id, 0);
  // The image starts 4 bytes into the block, behind the count.
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(tauMemVarPtr(h)) + 4, cut.data(), cut.size()), 0);

  int64_t live = plat::seam::LiveBlocks();
  // The same handle again: this can only succeed because the failed call neither freed nor changed
  // the block.
  ASSERT_EQ(zrv2_HSLOToSilo(h, 0, 0, &id), ST_OK);
  EXPECT_EQ(plat::seam::LiveBlocks(), live + 1);  // the record and the copy, less the host's block
  EXPECT_NE(Record(id)->ImageHandle, h);
  // The cut image had no trailer, so equality with the full image shows that adoption wrote it.
  EXPECT_EQ(LiveImage(id), img);
  std::string one(13, '?');
  EXPECT_EQ(zrv2_ReadData(id, 0, 1, 0, 13, one.data(), 0), ST_OK);
  EXPECT_EQ(one, recipe.seg1);
}

TEST_F(Image, PartialAdoptionHoldsOnlyWhatItsModeSays) {
  ImageRecipe recipe;
  recipe.seg0 = "zero";
  recipe.seg1 = "one one one";
  const std::vector<uint8_t> img = BuildImage(recipe);
  // Prefix, then the 4 bytes of "zero", then a table of two 4-byte entries for its single block:
  // 80 bytes.
  const size_t seg0End = 68 + 4 + 8;

  MemVar h = HostBlock(Cut(img, seg0End));
  SiloId id = 0;
  EXPECT_EQ(zrv2_HSLOToSilo(h, 0, 0, &id), ST_BAD_SILO);  // mode 0 wants segment 1 too
  // The refusal in mode 0 left the block with the host, so the same handle can be adopted in mode
  // 1.
  ASSERT_EQ(zrv2_HSLOToSilo(h, 0, 1, &id), ST_OK);
  EXPECT_EQ(Record(id)->Mode, kModeSeg0);
  MemVar out = 0;
  // Only a container with both segments can be handed out. The prefix needs no segment and stays
  // readable below.
  EXPECT_EQ(zrv2_SiloToHSLO(id, 0, &out), ST_SEG_NOT_LOADED);
  EXPECT_EQ(out, 0u);
  uint8_t pfx[ZRV2_PFX_SIZE];
  EXPECT_EQ(zrv2_GetSiloPfx(id, 0, pfx), ST_OK);
  EXPECT_EQ(std::vector<uint8_t>(pfx, pfx + ZRV2_PFX_SIZE), DecodedPrefix(img));

  MemVar h2 = HostBlock(Cut(img, ZRV2_PFX_SIZE));
  ASSERT_EQ(zrv2_HSLOToSilo(h2, 0, 2, &id), ST_OK);
  EXPECT_EQ(zrv2_SiloToHSLO(id, 0, &out), ST_SEG_NOT_LOADED);
}

TEST_F(Image, HandedOutImageIsTheLiveOneAndACopyMakesASecondContainer) {
  SiloId id = 0;
  ASSERT_EQ(zrv2_CreateSilo("cam", 42, 0, 2, &id), ST_OK);
  MemVar h = 0;
  EXPECT_EQ(zrv2_SiloToHSLO(id, 41, &h), ST_ACCESS_DENIED);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(zrv2_SiloToHSLO(0, 0, &h), ST_BAD_SILO);
  ASSERT_EQ(zrv2_SiloToHSLO(id, 42, &h), ST_OK);
  EXPECT_EQ(h, Record(id)->ImageHandle);
  const uint8_t* p = LockImage(h);
  // Both segments are empty, so the image is the 68-byte prefix followed directly by the 4-byte
  // trailer.
  EXPECT_EQ(ImageSize(Record(id)->Prefix), 72);
  EXPECT_EQ(std::memcmp(p + ZRV2_PFX_SIZE, Record(id)->Prefix + ZRV2_PFX_RANDOM_A, 4), 0);  // the trailer

  // A copy of a handed-in image: a second container, same prefix and bytes.
  ImageRecipe recipe;
  recipe.seg0 = "zero";
  recipe.seg1 = "content";
  recipe.key = 9;
  MemVar first = HostBlock(BuildImage(recipe), true);
  SiloId a = 0, b = 0;
  ASSERT_EQ(zrv2_HSLOToSilo(first, 9, 0, &a), ST_OK);
  std::vector<uint8_t> image = LiveImage(a, 9);
  ASSERT_EQ(image.size(), BuildImage(recipe).size());
  // The host block began with a count, but the live image compares equal to the bare built one:
  // the count is no part of it.
  EXPECT_EQ(image, BuildImage(recipe));
  MemVar copy = HostBlock(image);
  ASSERT_EQ(zrv2_HSLOToSilo(copy, 9, 0, &b), ST_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(LiveImage(b, 9), image);
  uint8_t pa[ZRV2_PFX_SIZE], pb[ZRV2_PFX_SIZE];
  ASSERT_EQ(zrv2_GetSiloPfx(a, 9, pa), ST_OK);
  ASSERT_EQ(zrv2_GetSiloPfx(b, 9, pb), ST_OK);
  EXPECT_EQ(std::memcmp(pa, pb, ZRV2_PFX_SIZE), 0);
  // Releasing the first container frees its block. Had the second shared it, the comparison below
  // would read freed memory.
  EXPECT_EQ(zrv2_ReleaseSilo(a), ST_OK);
  EXPECT_EQ(LiveImage(b, 9), image);  // owns its own block
}
}  // namespace
