// The library lock: held for a whole export, however deep; left entirely
// while the library waits on another thread; message boxes raised under it
// wait until the call has left it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "frame/lock.h"
#include "platform/platform.h"
#include "platform/seams.h"
#include "zarvo2/zarvo2.h"
#if !defined(_WIN32)
#include "platform/posix/clipboard_registry.h"
#endif

namespace {
// How deep the calling thread holds the lock (the lock is left unchanged).
unsigned HeldDepth() {
  const unsigned depth = plat::SuspendLibraryLock();
  plat::ResumeLibraryLock(depth);
  return depth;
}

TEST(LibraryLock, NestsAndIsLeftWhole) {
  EXPECT_EQ(HeldDepth(), 0u);
  {
    const zr::ExportLock outer;
    const zr::ExportLock inner;
    EXPECT_EQ(HeldDepth(), 2u);
    {
      // Left whole: another thread gets it meanwhile (it would wait for ever
      // if any level were still held).
      const plat::LibraryLockReleased unlocked;
      EXPECT_EQ(HeldDepth(), 0u);
      int32_t count = -1;
      std::thread other([&] { count = zrv2_SiloCount(); });
      other.join();
      EXPECT_EQ(count, 0);
    }
    EXPECT_EQ(HeldDepth(), 2u);
  }
  EXPECT_EQ(HeldDepth(), 0u);
}

// Another thread holding the lock is no hold of this thread's.
TEST(LibraryLock, AnotherThreadsHoldIsNotOurs) {
  unsigned seen = 99;
  const zr::ExportLock lock;
  std::thread other([&] { seen = HeldDepth(); });
  other.join();
  EXPECT_EQ(seen, 0u);
}

TEST(LibraryLock, MessageBoxesWaitUntilTheLockIsLeft) {
  plat::seam::CaptureMessages(true);
  {
    const zr::ExportLock outer;
    {
      const zr::ExportLock inner;
      plat::ShowMessageUnlocked("first", "caption");
      plat::ShowMessageUnlocked("first", "caption");
      plat::ShowMessageUnlocked("second", "caption");
    }
    EXPECT_TRUE(plat::seam::TakeMessages().empty());
  }
  const std::vector<plat::seam::Message> shown = plat::seam::TakeMessages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "first");
  EXPECT_EQ(shown[1].text, "first");
  EXPECT_EQ(shown[2].text, "second");
  // Without the lock a box shows at once.
  plat::ShowMessageUnlocked("now", "caption");
  EXPECT_EQ(plat::seam::TakeMessages().size(), 1u);
  plat::seam::CaptureMessages(false);
}

#if !defined(_WIN32)
// The capture window's thread may call the library while our messages wait
// for it: no message goes to the window with the lock held.
TEST(LibraryLock, CaptureWindowMessagesGoWithTheLockLeft) {
  unsigned worst = 0, messages = 0;
  const ZrWindow window = plat::posix::RegisterWindow([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
    worst = std::max(worst, HeldDepth());
    ++messages;
    return 0;
  });
  EXPECT_EQ(zrv2_VfwSaveFileDib(window, "never-written.dib"), 1);
  EXPECT_EQ(zrv2_VfwGetFileDib(window, "never-written.dib"), 0u);
  plat::posix::UnregisterWindow(window);
  EXPECT_EQ(messages, 8u);
  EXPECT_EQ(worst, 0u);
  EXPECT_EQ(HeldDepth(), 0u);
}
#endif
}  // namespace
