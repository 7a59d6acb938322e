// The clipboard and capture-window cases against the in-process clipboard
// and window registry of the POSIX platform layer. (The win32 build runs the
// same cases through the DLL against the real clipboard and real windows.)
#if !defined(_WIN32)
#include "platform/platform.h"
#include "platform/posix/clipboard_registry.h"
#include "platform/seams.h"

#define ZRT_CALL(name) ::name
#include "bitmap/transfer_cases.h"

namespace zrtest {
namespace {
namespace px = plat::posix;

class PosixWorld : public World {
 public:
  PosixWorld() { px::ResetStrayMessages(); }
  ~PosixWorld() override {
    ReleaseFiles();
    for (ZrWindow w : windows_) px::UnregisterWindow(w);
  }
  ZrWindow HostWindow() override { return kHost; }
  void Clear() override { px::ClipboardReset(); }
  void PutText(const char* text) override { Put(kCfText, text, uint32_t(std::strlen(text) + 1)); }
  void PutDib(const std::vector<uint8_t>& dib) override {
    // Modelled on an allocator that rounds the block up.
    Put(kCfDib, dib.data(), uint32_t(dib.size()), uint32_t(dib.size() + 8));
  }
  void HoldOpenElsewhere() override { px::ClipboardHoldOpen(kOther); }
  void ReleaseElsewhere() override { CloseIfHeldBy(kOther); }
  bool IsOpen() override { return px::ClipboardIsOpen(); }
  ZrWindow OpenedBy() override { return px::ClipboardOpenedBy(); }
  void CloseForHost() override { CloseIfHeldBy(kHost); }
  bool Has(uint32_t format) override {
    for (uint32_t f : px::ClipboardFormats())
      if (f == format) return true;
    return false;
  }
  std::vector<uint8_t> BlockBytes(uint32_t format) override {
    MemVar b = px::ClipboardBlock(format);
    auto* p = static_cast<const uint8_t*>(plat::GlobalLockBlock(b));
    return p ? std::vector<uint8_t>(p, p + plat::GlobalSizeBlock(b)) : std::vector<uint8_t>();
  }
  ZrWindow NewCaptureWindow(CaptureScript* script) override {
    auto self = std::make_shared<ZrWindow>(0);
    ZrWindow w = px::RegisterWindow([script, self](uint32_t msg, uintptr_t wParam, intptr_t lParam) {
      bool close = false;
      intptr_t answer = AnswerCapture(*script, msg, wParam, lParam, &close);
      if (close) px::UnregisterWindow(*self);
      return answer;
    });
    *self = w;
    windows_.push_back(w);
    return w;
  }
  void DestroyCaptureWindow(ZrWindow window) override { px::UnregisterWindow(window); }
  int StrayMessages() override { return int(px::StrayMessages()); }
  void HoldFileExclusively(const std::string& path) override {
    plat::FileHandle f = plat::FileOpenExisting(path.c_str(), 2, 16);
    ASSERT_NE(f, 0u);
    files_.push_back(f);
  }
  void ReleaseFiles() override {
    for (plat::FileHandle f : files_) plat::FileClose(f);
    files_.clear();
  }

 private:
  static constexpr ZrWindow kHost = 0x1001, kOther = 0x2002;
  // As another program does it: open, empty, set, close.
  void Put(uint32_t format, const void* data, uint32_t length, uint32_t blockSize = 0) {
    px::ClipboardReset();
    px::ClipboardPut(format, data, length, blockSize);
  }
  void CloseIfHeldBy(ZrWindow w) {
    if (px::ClipboardIsOpen() && px::ClipboardOpenedBy() == w) plat::ClipboardClose();
  }
  std::vector<ZrWindow> windows_;
  std::vector<plat::FileHandle> files_;
};
}  // namespace

std::unique_ptr<World> MakeWorld() { return std::make_unique<PosixWorld>(); }

namespace {
// Emptying can fail only where the system refuses it; both callers must
// close the clipboard they opened.
TEST_F(Transfer, FailedEmptyingClosesTheClipboard) {
  px::ClipboardFailEmpty(true);
  EXPECT_EQ(zrv2_VFWCanUseClipboard(host), 0);
  EXPECT_FALSE(world->IsOpen());
  EXPECT_EQ(zrv2_EmptyClipboard(host), 0);
  EXPECT_FALSE(world->IsOpen());
}

TEST_F(Transfer, AllocationFailureGivesNoBlockAndLeaksNothing) {
  world->PutDib(Frame24(16, 16));
  CaptureScript script;
  script.file = DibFile(Frame24(16, 16));
  ZrWindow cap = world->NewCaptureWindow(&script);
  std::string path = dir.File("f.bmp");
  int64_t live = plat::seam::LiveBlocks();

  plat::seam::FailAllocation(1);
  EXPECT_EQ(zrv2_GetClipboardDib(host), 0u);
  EXPECT_FALSE(world->IsOpen());
  plat::seam::FailAllocation(1);
  EXPECT_EQ(zrv2_VfwGetFileDib(cap, path.c_str()), 0u);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);

  // A failed read-back frees its block as well.
  plat::seam::FailAllocation(0);
  script.file.resize(10);
  EXPECT_EQ(zrv2_VfwGetFileDib(cap, path.c_str()), 0u);
  EXPECT_EQ(plat::seam::LiveBlocks(), live);
}

// The clipboard copy is plain: every byte must come from the clipboard, not
// from the allocator's fill.
TEST_F(Transfer, ClipboardCopyIsWholeUnderPlainFill) {
  std::vector<uint8_t> zeros(500, 0);
  plat::posix::ClipboardPut(kCfDib, zeros.data(), uint32_t(zeros.size()));
  MemVar dib = zrv2_GetClipboardDib(host);
  ASSERT_NE(dib, 0u);
  EXPECT_TRUE(HostBytes(dib) == zeros);
  tauFreeMemVar(dib);
}
}  // namespace
}  // namespace zrtest
#endif
