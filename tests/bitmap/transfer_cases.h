// The clipboard and capture-window cases, run against a World. The including
// suite defines ZRT_CALL(name), the way it reaches an export, and MakeWorld.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/transfer_world.h"
#include "support/tempdir.h"
#include "zarvo2/zarvo2.h"

#ifndef ZRT_CALL
#error "define ZRT_CALL(name) before including the transfer cases"
#endif

namespace zrtest {
// Copies a block out through the exports, so the result stays valid after the handle is freed. A
// null pointer or a size of 0 or less gives an empty vector, which lets callers compare sizes
// without checking for null first.
inline std::vector<uint8_t> HostBytes(MemVar m) {
  auto* p = static_cast<const uint8_t*>(ZRT_CALL(tauMemVarPtr)(m));
  int32_t n = ZRT_CALL(tauMemVarSize)(m);
  return p && n > 0 ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
}

// Each case starts and ends with a cleared clipboard, which on a real system is shared with other
// programs. The cases reach the library through ZRT_CALL and the surroundings through world, so
// the same expectations hold for each World.
class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    world = MakeWorld();
    ASSERT_TRUE(world);
    world->Clear();
    host = world->HostWindow();
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, and then there may be no world.
    if (!world) return;
    EXPECT_EQ(world->StrayMessages(), 0) << "a message went to a handle that named no window";
    // dir is declared after world and so is destroyed before it. Files still held open must be let
    // go here, not left to the world's destructor, or they would be open while dir goes.
    world->ReleaseFiles();
    world->Clear();
  }
  std::unique_ptr<World> world;
  ZrWindow host = 0;
  TempDir dir;
};

TEST_F(Transfer, ClipboardHoldingOnlyText) {
  world->PutText("not a picture");
  // 0 means not empty and -1 means empty. The query has to close the clipboard again whichever
  // answer it gives.
  EXPECT_EQ(ZRT_CALL(zrv2_ClipboardIsEmpty)(host), 0);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_EQ(ZRT_CALL(zrv2_VFWCanUseClipboard)(host), 0);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_TRUE(world->Has(kCfText));  // claiming refused, content untouched
  EXPECT_EQ(ZRT_CALL(zrv2_GetClipboardDib)(host), 0u);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_TRUE(world->Has(kCfText));

  EXPECT_EQ(ZRT_CALL(zrv2_EmptyClipboard)(host), 1);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_FALSE(world->Has(kCfText));
  EXPECT_EQ(ZRT_CALL(zrv2_ClipboardIsEmpty)(host), -1);
}

TEST_F(Transfer, EmptyClipboardIsClaimedAndStaysOpen) {
  EXPECT_EQ(ZRT_CALL(zrv2_ClipboardIsEmpty)(host), -1);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_EQ(ZRT_CALL(zrv2_GetClipboardDib)(host), 0u);
  EXPECT_FALSE(world->IsOpen());

  EXPECT_EQ(ZRT_CALL(zrv2_VFWCanUseClipboard)(host), -1);
  EXPECT_TRUE(world->IsOpen());
  EXPECT_EQ(world->OpenedBy(), host);
  // A successful claim leaves the clipboard open in the host's name, so closing it falls to the
  // host, here the test.
  world->CloseForHost();
  EXPECT_FALSE(world->IsOpen());
}

// Nothing can be learned from a clipboard another window holds open, and
// nothing may close it on that window's behalf.
TEST_F(Transfer, ClipboardHeldOpenByAnotherWindow) {
  world->PutDib(Frame24(4, 4));
  world->HoldOpenElsewhere();
  ZrWindow other = world->OpenedBy();
  ASSERT_NE(other, host);
  EXPECT_EQ(ZRT_CALL(zrv2_ClipboardIsEmpty)(host), 0);
  // This 1 and the -1 below are the same answers a success gives, although the clipboard could not
  // be opened. The checks that follow show that neither call changed anything.
  EXPECT_EQ(ZRT_CALL(zrv2_EmptyClipboard)(host), 1);
  EXPECT_EQ(ZRT_CALL(zrv2_VFWCanUseClipboard)(host), -1);
  EXPECT_EQ(ZRT_CALL(zrv2_GetClipboardDib)(host), 0u);
  EXPECT_TRUE(world->IsOpen());
  EXPECT_EQ(world->OpenedBy(), other);
  world->ReleaseElsewhere();
  EXPECT_TRUE(world->Has(kCfDib));  // the "emptied" clipboard still holds its picture
}

TEST_F(Transfer, DibFromTheClipboardIsACopyOfItsBlock) {
  std::vector<uint8_t> frame = Frame24(320, 240);
  // 40 bytes of header and 240 rows of 320 * 3 = 960 bytes: 40 + 230400.
  ASSERT_EQ(frame.size(), 230440u);
  world->PutDib(frame);
  MemVar dib = ZRT_CALL(zrv2_GetClipboardDib)(host);
  ASSERT_NE(dib, 0u);
  EXPECT_FALSE(world->IsOpen());
  std::vector<uint8_t> got = HostBytes(dib);
  std::vector<uint8_t> clip = world->BlockBytes(kCfDib);
  // The clipboard's block may be larger than the frame put there, as allocators can round sizes
  // up. The copy must therefore match the whole clipboard block, and the frame only over its own
  // length.
  ASSERT_GE(got.size(), 230440u);
  EXPECT_EQ(got.size(), clip.size());
  EXPECT_TRUE(got == clip);
  EXPECT_EQ(std::memcmp(got.data(), frame.data(), frame.size()), 0);
  EXPECT_EQ(ZRT_CALL(zrv2_DibSize)(dib), 230440);
  EXPECT_TRUE(world->Has(kCfDib));
  ZRT_CALL(tauFreeMemVar)(dib);
  // Taken again: the clipboard kept it.
  dib = ZRT_CALL(zrv2_GetClipboardDib)(host);
  EXPECT_NE(dib, 0u);
  ZRT_CALL(tauFreeMemVar)(dib);
}

TEST_F(Transfer, CaptureWindowSavesAndTheFrameIsReadBack) {
  std::vector<uint8_t> frame = Frame24(320, 240);
  CaptureScript script;
  script.file = DibFile(frame);
  // The 230440 bytes of the DIB behind a 14-byte file header.
  ASSERT_EQ(script.file.size(), 230454u);
  ZrWindow cap = world->NewCaptureWindow(&script);
  std::string path = dir.File("frame.bmp");

  EXPECT_EQ(ZRT_CALL(zrv2_VfwSaveFileDib)(cap, path.c_str()), 0);
  ASSERT_EQ(script.log.size(), 4u);
  const uint32_t order[4] = {1085, 1049, 1074, 1075};
  const uintptr_t wParams[4] = {0, 0, 1, 1};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(script.log[i].id, order[i]);
    EXPECT_EQ(script.log[i].wParam, wParams[i]);
    // The second message carries the path, which is checked below through the log, so its lParam
    // is not expected to be 0.
    if (i != 1) {
      EXPECT_EQ(script.log[i].lParam, 0);
    }
  }
  EXPECT_EQ(script.log[1].path, path);
  EXPECT_EQ(std::filesystem::file_size(path), 230454u);

  // Cleared so that the next count belongs to the read-back alone: it sends all four messages
  // itself and does not rely on the file saved above.
  script.log.clear();
  MemVar dib = ZRT_CALL(zrv2_VfwGetFileDib)(cap, path.c_str());
  ASSERT_NE(dib, 0u);
  EXPECT_EQ(script.log.size(), 4u);
  std::vector<uint8_t> got = HostBytes(dib);
  // Exact here, unlike the clipboard case: the block is sized from the file, 230454 - 14.
  ASSERT_EQ(got.size(), 230440u);
  EXPECT_TRUE(got == frame);  // starts with its 40-byte header
  EXPECT_EQ(ZRT_CALL(zrv2_DibSize)(dib), 230440);
  EXPECT_TRUE(std::filesystem::exists(path));  // the file stays
  ZRT_CALL(tauFreeMemVar)(dib);
  world->DestroyCaptureWindow(cap);
}

TEST_F(Transfer, WindowThatDoesNotSave) {
  CaptureScript script;
  script.saveAnswer = 0;
  script.file = DibFile(Frame24(2, 2));
  ZrWindow cap = world->NewCaptureWindow(&script);
  std::string path = dir.File("refused.bmp");
  EXPECT_EQ(ZRT_CALL(zrv2_VfwSaveFileDib)(cap, path.c_str()), 1);
  EXPECT_EQ(ZRT_CALL(zrv2_VfwGetFileDib)(cap, path.c_str()), 0u);
  // A refused save does not cut the sequence short, so each of the two calls logs four.
  EXPECT_EQ(script.log.size(), 8u);  // all four messages, both times
  world->DestroyCaptureWindow(cap);
}

TEST_F(Transfer, HandleThatIsNoWindowGetsNoMessage) {
  CaptureScript script;
  script.file = DibFile(Frame24(2, 2));
  ZrWindow gone = world->NewCaptureWindow(&script);
  world->DestroyCaptureWindow(gone);
  std::string path = dir.File("none.bmp");
  // Both a handle whose window has been destroyed and the null handle must be turned away before
  // the first message.
  for (ZrWindow w : {gone, ZrWindow(0)}) {
    EXPECT_EQ(ZRT_CALL(zrv2_VfwSaveFileDib)(w, path.c_str()), 1);
    EXPECT_EQ(ZRT_CALL(zrv2_VfwGetFileDib)(w, path.c_str()), 0u);
  }
  EXPECT_TRUE(script.log.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Each message goes out only while the handle still names a window.
TEST_F(Transfer, WindowClosingPartWayGetsNoFurtherMessages) {
  std::vector<uint8_t> frame = Frame24(8, 2);
  std::string path = dir.File("closing.bmp");
  {
    CaptureScript script;
    script.file = DibFile(frame);
    // The window goes during the first message, before the one that saves, so a single entry is
    // logged and no file appears.
    script.closeOn = 1085;
    ZrWindow cap = world->NewCaptureWindow(&script);
    EXPECT_EQ(ZRT_CALL(zrv2_VfwSaveFileDib)(cap, path.c_str()), 1);
    ASSERT_EQ(script.log.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  {
    CaptureScript script;
    script.file = DibFile(frame);
    // Here it goes during the saving message itself. The last two messages are not sent, but the
    // file is complete and is still read back.
    script.closeOn = 1049;
    ZrWindow cap = world->NewCaptureWindow(&script);
    MemVar dib = ZRT_CALL(zrv2_VfwGetFileDib)(cap, path.c_str());
    ASSERT_EQ(script.log.size(), 2u);
    ASSERT_NE(dib, 0u);  // it saved before it went
    EXPECT_TRUE(HostBytes(dib) == frame);
    ZRT_CALL(tauFreeMemVar)(dib);
  }
}

// A window that reports a save it did not make in full must not yield a
// block of zeros in place of a frame.
TEST_F(Transfer, SavedFileWithoutAFrameGivesNoBlock) {
  // The length counts from the start of the file, header included, while expected counts only what
  // follows the 14-byte header: a length of 15 gives 1.
  struct Case {
    const char* what;
    bool write;
    size_t length;     // bytes of the DIB file written (0: all, then held open by another)
    bool directory;    // the path names a folder
    size_t expected;   // bytes read back; 0 = no block
  };
  const Case cases[] = {
      {"no file at all", false, 0, false, 0},
      {"shorter than the file header", true, 10, false, 0},
      {"only the file header", true, 14, false, 0},
      {"the path is a folder", false, 0, true, 0},
      {"the file cannot be opened", true, 0, false, 0},
      {"one byte after the header", true, 15, false, 1},
  };
  std::vector<uint8_t> file = DibFile(Frame24(4, 4));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A path of its own for each case, since a folder or a file held open stays in place until the
    // test ends.
    std::string path = dir.File("short" + std::to_string(n++) + ".bmp");
    if (c.directory) std::filesystem::create_directory(path);
    CaptureScript script;
    script.write = c.write;
    script.file.assign(file.begin(), file.begin() + std::ptrdiff_t(c.length ? c.length : file.size()));
    // The hold is taken after the save, so the window can write its file and only the read-back is
    // kept out.
    if (c.write && c.length == 0)
      script.afterSave = [this](const std::string& saved) { world->HoldFileExclusively(saved); };
    ZrWindow cap = world->NewCaptureWindow(&script);
    MemVar dib = ZRT_CALL(zrv2_VfwGetFileDib)(cap, path.c_str());
    if (c.expected == 0) {
      EXPECT_EQ(dib, 0u);
    } else {
      ASSERT_NE(dib, 0u);
      std::vector<uint8_t> got = HostBytes(dib);
      EXPECT_EQ(got.size(), c.expected);
      // The block must start with the file's byte 14, so the file header is skipped and not
      // returned as part of the frame.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + 14));
      ZRT_CALL(tauFreeMemVar)(dib);
    }
    world->DestroyCaptureWindow(cap);
  }
}
}  // namespace zrtest
