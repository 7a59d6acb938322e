#include "bitmap/transfer.h"

#include <cstring>

#include "frame/blocks.h"
#include "platform/platform.h"

namespace zr {
namespace {
// Both may send a message to the clipboard owner's window (to render a
// delayed format, or to say it lost the clipboard) and wait for its thread,
// which may be calling the library: they run with the library's lock left.
// No state of the library is in hand across them.
bool EmptyLockLeft() {
  const plat::LibraryLockReleased unlocked;
  return plat::ClipboardEmpty();
}
MemVar DataLockLeft(uint32_t format) {
  const plat::LibraryLockReleased unlocked;
  return plat::ClipboardData(format);
}
}  // namespace

int16_t ClipboardIsEmpty(ZrWindow window) {
  if (!plat::ClipboardOpen(window)) return 0;
  int16_t empty = plat::ClipboardFirstFormat() == 0 ? -1 : 0;
  plat::ClipboardClose();
  return empty;
}

int16_t EmptyClipboard(ZrWindow window) {
  // A clipboard that someone else holds open counts as done.
  if (!plat::ClipboardOpen(window)) return 1;
  int16_t done = EmptyLockLeft() ? 1 : 0;
  plat::ClipboardClose();
  return done;
}

int16_t CanUseClipboard(ZrWindow window) {
  if (!plat::ClipboardOpen(window)) return -1;
  if (plat::ClipboardFirstFormat() != 0) {
    plat::ClipboardClose();
    return 0;
  }
  // Claimed: the clipboard stays open, empty, held by the window, until the
  // host closes it.
  if (EmptyLockLeft()) return -1;
  plat::ClipboardClose();
  return 0;
}

MemVar GetClipboardDib(ZrWindow window) {
  if (!plat::ClipboardOpen(window)) return 0;
  MemVar result = 0;
  if (plat::ClipboardHasFormat(plat::kClipboardDib)) {
    MemVar data = DataLockLeft(plat::kClipboardDib);
    int32_t size = data ? int32_t(BlockSize(data)) : 0;
    if (size > 0) {
      // Lock before allocating, so that a block which cannot be locked costs
      // nothing.
      const uint8_t* source = LockBlock(data);
      if (source) {
        uint8_t* copy = AllocPlain(size, &result);
        if (copy) std::memcpy(copy, source, size_t(size));
        plat::GlobalUnlockBlock(data);
      }
    }
  }
  plat::ClipboardClose();
  return result;
}

intptr_t GrabAndSaveDib(ZrWindow window, const char* path) {
  // The capture window may belong to another thread, which may be calling
  // into the library itself while our messages wait for it.
  const plat::LibraryLockReleased unlocked;
  // The window may go away between messages: ask before each one.
  if (plat::IsWindowHandle(window)) plat::SendWindowMessage(window, kCapGrabFrameNoStop, 0, 0);
  intptr_t saved = 0;
  if (plat::IsWindowHandle(window))
    saved = plat::SendWindowMessage(window, kCapFileSaveDib, 0, reinterpret_cast<intptr_t>(path));
  if (plat::IsWindowHandle(window)) plat::SendWindowMessage(window, kCapSetPreview, 1, 0);
  if (plat::IsWindowHandle(window)) plat::SendWindowMessage(window, kCapSetOverlay, 1, 0);
  return saved;
}

int16_t VfwSaveFileDib(ZrWindow window, const char* path) {
  return GrabAndSaveDib(window, path) != 0 ? 0 : 1;
}

MemVar VfwGetFileDib(ZrWindow window, const char* path) {
  if (GrabAndSaveDib(window, path) == 0) return 0;
  return ReadDibFile(path);
}

MemVar ReadDibFile(const char* path) {
  if (!path) return 0;
  uint32_t fileSize = 0, high = 0;
  // A file that holds no more than its header carries no DIB, and one of
  // 2 GB or more none that a block could hold.
  if (!plat::FileStat(path, &fileSize, &high) || fileSize <= kDibFileHeaderSize || high != 0 || fileSize > 0x7FFFFFFFu)
    return 0;
  uint32_t n = fileSize - kDibFileHeaderSize;
  OwnedBlock block = OwnedBlock::Zeroed(n);
  uint8_t* p = block.data();
  if (!p) return 0;
  plat::FileHandle file = plat::FileOpenExisting(path, 0, 0);
  bool whole = false;
  if (file != 0) {
    uint32_t got = 0;
    whole = plat::FileSeek(file, kDibFileHeaderSize) && plat::FileRead(file, p, n, &got) && got == n;
    plat::FileClose(file);
  }
  // A block of zeros where the frame should be would pass for a black frame.
  return whole ? block.release() : 0;
}
}  // namespace zr
