// The registry, identifiers, access keys, segment checks and the creating
// frame's clean-up under allocation failure.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container/prefix.h"
#include "frame/frame.h"
#include "frame/lifecycle.h"
#include "frame/registry.h"
#include "platform/seams.h"
#include "zarvo2/containers.h"

namespace {
using namespace zr;

// Each test starts from a freshly loaded library.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    LibraryShutdown();
    LibraryStartup();
  }
  SiloId Create(int32_t key = 0, int16_t segs = 2) {
    SiloId id = -1;
    EXPECT_EQ(zrv2_CreateSilo("cam", key, 0, segs, &id), ST_OK);
    return id;
  }
};

TEST_F(Registry, IdentifiersCountUpAndSlotsAreReused) {
  EXPECT_EQ(zrv2_SiloCount(), 0);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(Create(), 2);
  EXPECT_EQ(Create(), 3);
  EXPECT_EQ(zrv2_ReleaseSilo(2), ST_OK);
  EXPECT_EQ(zrv2_SiloCount(), 2);
  SiloId id = Create();
  EXPECT_EQ(id, 4);  // the identifier keeps counting ...
  EXPECT_EQ(Lib().Slots[2].Record->SiloId, 4);  // ... in the lowest free slot
  EXPECT_EQ(zrv2_ReleaseSilo(2), ST_BAD_SILO);  // released before
  EXPECT_EQ(zrv2_ReleaseSilo(0), ST_OK);
  EXPECT_EQ(zrv2_SiloCount(), 3);
}

TEST_F(Registry, FullRegistryConsumesNoIdentifier) {
  for (int i = 1; i <= 99; ++i) ASSERT_EQ(Create(), i);
  SiloId id = 12345;
  EXPECT_EQ(zrv2_CreateSilo("cam", 0, 0, 2, &id), ST_REGISTRY_FULL);
  EXPECT_EQ(uint16_t(ST_REGISTRY_FULL), 0xFC19);
  EXPECT_EQ(id, 12345);  // untouched
  EXPECT_EQ(Lib().IdCounter, 99);
  EXPECT_EQ(zrv2_ReleaseSilo(50), ST_OK);
  EXPECT_EQ(Create(), 100);
}

TEST_F(Registry, IdentifierWrapsAfterItsLargestValue) {
  Lib().IdCounter = 8388606;
  EXPECT_EQ(Create(), 8388607);
  EXPECT_EQ(Create(), 1);
  EXPECT_EQ(Create(), 2);
}

TEST_F(Registry, AccessKeyLocksAfterThreeRefusals) {
  uint8_t pfx[ZRV2_PFX_SIZE];
  SiloId open = Create(0);
  EXPECT_EQ(zrv2_GetSiloPfx(open, 777, pfx), ST_OK);  // an open container takes any key

  SiloId id = Create(4242);
  EXPECT_EQ(zrv2_GetSiloPfx(id, 1, pfx), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_GetSiloPfx(id, 2, pfx), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_GetSiloPfx(id, 4242, pfx), ST_OK);  // a success does not reset the count
  EXPECT_EQ(zrv2_GetSiloPfx(id, 3, pfx), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_GetSiloPfx(id, 4242, pfx), ST_ACCESS_DENIED);  // locked
  EXPECT_EQ(zrv2_ReleaseSilo(id), ST_OK);                       // release asks no key
  EXPECT_EQ(zrv2_SiloCount(), 1);
}

TEST_F(Registry, FailingFrameWritesNoOutParameter) {
  SiloId id = Create(9);
  uint8_t buf[ZRV2_PFX_SIZE];
  std::memset(buf, 0xEE, sizeof buf);
  EXPECT_EQ(zrv2_GetSiloPfx(id, 8, buf), ST_ACCESS_DENIED);
  EXPECT_EQ(zrv2_GetSiloPfx(999, 9, buf), ST_BAD_SILO);
  EXPECT_EQ(zrv2_GetSiloPfx(0, 9, buf), ST_BAD_SILO);  // id 0 touches no record
  for (uint8_t b : buf) ASSERT_EQ(b, 0xEE);
  uintptr_t addr = 7;
  int32_t size = 7;
  EXPECT_EQ(zrv2_SiloPtrAndSize(0, 0, &addr, &size), ST_BAD_SILO);
  EXPECT_EQ(addr, 7u);
  EXPECT_EQ(size, 7);
}

TEST_F(Registry, SegmentCheckFollowsCountAndMode) {
  SiloId two = Create(0, 2), one = Create(0, 1);
  SiloRecord* r2 = nullptr;
  SiloRecord* r1 = nullptr;
  ASSERT_EQ(FindSilo(two, &r2), ST_OK);
  ASSERT_EQ(FindSilo(one, &r1), ST_OK);
  struct Case {
    SiloRecord* rec;
    int16_t mode, seg;
    StatusCode want;
  } cases[] = {
      {r2, 0, 0, ST_OK}, {r2, 0, 1, ST_OK}, {r2, 0, 2, ST_BAD_SEG}, {r2, 0, -1, ST_BAD_SEG},
      {r1, 0, 1, ST_BAD_SEG}, {r2, 1, 0, ST_OK}, {r2, 1, 1, ST_SEG_NOT_LOADED}, {r2, 2, 0, ST_SEG_NOT_LOADED},
      {r2, 7, 1, ST_OK},  // an unknown mode counts as whole
      {nullptr, 2, 5, ST_OK},
  };
  for (const Case& c : cases) {
    if (c.rec) c.rec->Mode = c.mode;
    EXPECT_EQ(CheckSegment(c.rec, c.seg), c.want) << "mode " << c.mode << " seg " << c.seg;
  }
  r2->Mode = kModeSeg0;
  uintptr_t addr = 1;
  int32_t size = 1;
  EXPECT_EQ(zrv2_SiloPtrAndSize(two, 0, &addr, &size), ST_SEG_NOT_LOADED);
}

TEST_F(Registry, CreateSegmentCountAndSegmentArguments) {
  SiloId id = 5;
  EXPECT_EQ(zrv2_CreateSilo("cam", 0, 0, 0, &id), ST_BAD_SEG);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(zrv2_CreateSilo("cam", 0, 0, 3, &id), ST_BAD_SEG);
  EXPECT_EQ(zrv2_SiloCount(), 0);
  id = Create();
  uint8_t d[16];
  EXPECT_EQ(zrv2_VBGetSegInfo(id, 0, 2, d), ST_BAD_SEG);
  EXPECT_EQ(zrv2_VBGetSegInfo(id, 0, -1, d), ST_BAD_SEG);
  EXPECT_EQ(zrv2_SetSegParms(id, 0, 2, 1, 1), ST_BAD_SEG);
}

// Every allocation of a creation can fail: the registry is left as it was,
// and the identifier is consumed only once the record existed.
TEST_F(Registry, CreateUnderAllocationFailureLeavesRegistryClean) {
  for (uint32_t n = 1;; ++n) {
    int32_t counterBefore = Lib().IdCounter;
    int64_t liveBefore = plat::seam::LiveBlocks();
    SiloId id = -7;
    plat::seam::FailAllocation(n);
    StatusCode st = zrv2_CreateSilo("  my  cam ", 0, 0, 2, &id);
    bool failed = plat::seam::AllocationFailedSinceArmed();
    plat::seam::FailAllocation(0);
    if (!failed) {
      ASSERT_EQ(st, ST_OK);
      EXPECT_GE(n, 3u);  // record, name work block, image
      break;
    }
    ASSERT_EQ(st, ST_NO_MEMORY) << "allocation " << n;
    EXPECT_EQ(zrv2_SiloCount(), 0);
    EXPECT_EQ(plat::seam::LiveBlocks(), liveBefore);
    if (n == 1) {
      EXPECT_EQ(id, -7);  // no slot could be taken: out parameter untouched
      EXPECT_EQ(Lib().IdCounter, counterBefore);
    } else {
      EXPECT_EQ(id, 0);
      EXPECT_EQ(Lib().IdCounter, counterBefore + 1);
    }
  }
}

TEST_F(Registry, ShutdownReleasesEverything) {
  int64_t before = plat::seam::LiveBlocks();
  Create();
  Create(5);
  EXPECT_GT(plat::seam::LiveBlocks(), before);
  LibraryShutdown();
  // Workspace and version string go too.
  EXPECT_EQ(plat::seam::LiveBlocks(), before - 4);
  LibraryStartup();
  EXPECT_EQ(zrv2_SiloCount(), 0);
  EXPECT_EQ(plat::seam::LiveBlocks(), before);
}
}  // namespace
