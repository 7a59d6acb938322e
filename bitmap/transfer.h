// The clipboard and the capture window: testing, emptying and claiming the
// clipboard, taking its DIB, and having a capture window save its frame.
#pragma once

#include <cstdint>

#include "zarvo2/types.h"

namespace zr {
// Capture-window messages (counted from WM_USER).
constexpr uint32_t kCapGrabFrameNoStop = 1085;
constexpr uint32_t kCapFileSaveDib = 1049;
constexpr uint32_t kCapSetPreview = 1074;
constexpr uint32_t kCapSetOverlay = 1075;
// A DIB file starts with a BITMAPFILEHEADER of this size.
constexpr uint32_t kDibFileHeaderSize = 14;

int16_t ClipboardIsEmpty(ZrWindow window);
int16_t EmptyClipboard(ZrWindow window);
int16_t CanUseClipboard(ZrWindow window);
MemVar GetClipboardDib(ZrWindow window);

// Sends the four capture messages in order, each only while the handle names
// a window; returns the window's answer to the save (0 when it was not sent).
intptr_t GrabAndSaveDib(ZrWindow window, const char* path);
int16_t VfwSaveFileDib(ZrWindow window, const char* path);
MemVar VfwGetFileDib(ZrWindow window, const char* path);

// Everything after the file header of a DIB file, as a new zeroed block; 0
// when the file is missing, holds no more than its header, or cannot be read
// in full.
MemVar ReadDibFile(const char* path);
}  // namespace zr
