// Start-up state, the workspace, OS type and the version reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/lifecycle.h"
#include "frame/registry.h"
#include "frame/workspace.h"
#include "platform/seams.h"

namespace {
using namespace zr;

TEST(Lifecycle, LoadedStateAfterStartup) {
  LibraryShutdown();
  LibraryStartup();
  const LibraryState& lib = Lib();
  EXPECT_EQ(lib.SlotCount, 99);
  EXPECT_EQ(lib.IdCounter, 0);
  for (int i = 1; i <= 99; ++i) {
    EXPECT_EQ(lib.Slots[i].Number, i);
    EXPECT_EQ(lib.Slots[i].RecordBlock, 0u);
  }
  EXPECT_TRUE(WorkspaceReady(&lib.Workspace));
  EXPECT_EQ(lib.Workspace.Capacity, 32700);
  EXPECT_NE(lib.OwnPath[0], 0);
}

TEST(Lifecycle, WorkspaceFailureHoldsNothing) {
  for (uint32_t n = 1; n <= 3; ++n) {
    CodecWorkspace ws{};
    int64_t live = plat::seam::LiveBlocks();
    plat::seam::FailAllocation(n);
    EXPECT_EQ(zr_InitWorkspace(&ws, 32700), ST_NO_MEMORY);
    plat::seam::FailAllocation(0);
    EXPECT_FALSE(WorkspaceReady(&ws));
    EXPECT_EQ(ws.CodedHandle | ws.TableHandle | ws.PlainHandle, 0u);
    EXPECT_EQ(plat::seam::LiveBlocks(), live);
  }
  CodecWorkspace ws{};
  ASSERT_EQ(zr_InitWorkspace(&ws, 1), ST_OK);
  zr_FreeWorkspace(&ws);
  zr_FreeWorkspace(&ws);  // a released workspace: nothing happens
  EXPECT_EQ(ws.Capacity, 0);
  EXPECT_FALSE(WorkspaceReady(&ws));
}

TEST(Lifecycle, StartupSurvivesAFailedWorkspace) {
  LibraryShutdown();
  plat::seam::FailAllocation(2, true);  // the version string gets its block, nothing after
  LibraryStartup();
  plat::seam::FailAllocation(0);
  EXPECT_FALSE(WorkspaceReady(&Lib().Workspace));
  LibraryShutdown();
  LibraryStartup();
  EXPECT_TRUE(WorkspaceReady(&Lib().Workspace));
}

TEST(Lifecycle, OsTypeTable) {
  struct Case {
    uint32_t platform, major, minor;
    int16_t want;
  } cases[] = {{1, 4, 0, 0}, {1, 4, 10, 2}, {1, 4, 90, 2}, {2, 4, 0, 1}, {2, 3, 51, 1}, {2, 5, 0, 3}, {2, 6, 1, 3}, {0, 3, 1, 2}};
  for (const Case& c : cases) EXPECT_EQ(OsTypeFrom(c.platform, c.major, c.minor), c.want);
}

// The version reader takes the buffer's string length as its capacity.
TEST(Lifecycle, FileVersionIntoBuffersOfEveryCapacity) {
#if defined(_WIN32)
  const char* path = "fixture_v1234.dll";  // made by the build next to the tests
  const std::string full = "1.2.3.4";
#else
  const char* path = Lib().OwnPath;  // the only file with a version here is our own
  const std::string full = ZRV2_TEST_VERSION;
#endif
  int16_t n = int16_t(full.size());
  char b20[21];
  std::memset(b20, ' ', 20);
  b20[20] = 0;
  EXPECT_EQ(GetFileVersionText(path, b20), 0);
  EXPECT_EQ(std::string(b20), full);

  char b3[8] = "   ";
  b3[4] = 'Z';
  EXPECT_EQ(GetFileVersionText(path, b3), n - 3);
  EXPECT_EQ(std::string(b3, 3), full.substr(0, 3));
  EXPECT_EQ(b3[3], 0);  // the buffer keeps its own terminator
  EXPECT_EQ(b3[4], 'Z');

  char empty[2] = {0, 'Q'};
  EXPECT_EQ(GetFileVersionText(path, empty), n);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[1], 'Q');

  char none[8] = "      ";
  EXPECT_EQ(GetFileVersionText("no-such-file.dll", none), 0);
  EXPECT_EQ(none[0], 0);
}

TEST(Lifecycle, VersionStringOfTheLibraryItself) {
#if !defined(_WIN32)
  EXPECT_STREQ(VersionText(), ZRV2_TEST_VERSION);
#else
  // A test executable has no version resource of its own.
  EXPECT_STREQ(VersionText(), "");
#endif
}
}  // namespace
