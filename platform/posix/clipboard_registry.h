// The POSIX stand-ins for the system clipboard and for windows, as tests see
// them. Only tests include this: they play the other programs (putting data
// on the clipboard, holding it open) and create the capture windows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zarvo2/types.h"

namespace plat::posix {
// ---- clipboard ---------------------------------------------------------------
// Closed, with no formats, and emptying works again.
void ClipboardReset();
// Another program's data for a format, added or replaced; the clipboard keeps
// its own copy in a block of the given size (at least the data's length, so a
// block rounded up by an allocator can be modelled).
void ClipboardPut(uint32_t format, const void* data, uint32_t length, uint32_t blockSize = 0);
// Another window opens the clipboard and keeps it open; ClipboardReset or a
// close releases it.
void ClipboardHoldOpen(ZrWindow other);
bool ClipboardIsOpen();
ZrWindow ClipboardOpenedBy();  // meaningful while open
std::vector<uint32_t> ClipboardFormats();
// The clipboard's own block for a format (0 when none), to compare copies with.
MemVar ClipboardBlock(uint32_t format);
// Makes emptying fail, as it does when the system refuses it.
void ClipboardFailEmpty(bool fail);

// ---- windows -----------------------------------------------------------------
using WindowHandler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
// A new window handle (never 0) whose messages go to the handler.
ZrWindow RegisterWindow(WindowHandler handler);
// The handle names no window afterwards; a handler may do this to itself.
void UnregisterWindow(ZrWindow window);
// Messages sent to handles that named no window, since the last reset.
uint32_t StrayMessages();
void ResetStrayMessages();
}  // namespace plat::posix
