// PLACEHOLDER: POSIX clipboard and windows, replaced when that layer lands.
#include "platform/platform.h"
namespace plat {
bool ClipboardOpen(ZrWindow) { return false; }
bool ClipboardClose() { return false; }
uint32_t ClipboardFirstFormat() { return 0; }
bool ClipboardEmpty() { return false; }
bool ClipboardHasFormat(uint32_t) { return false; }
MemVar ClipboardData(uint32_t) { return 0; }
bool IsWindowHandle(ZrWindow) { return false; }
intptr_t SendWindowMessage(ZrWindow, uint32_t, uintptr_t, intptr_t) { return 0; }
}
