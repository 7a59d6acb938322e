// win32 clipboard and windows: the system calls themselves.
#include <windows.h>

#include "platform/platform.h"

namespace plat {
namespace {
HWND Hwnd(ZrWindow w) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(w)); }
}  // namespace

bool ClipboardOpen(ZrWindow owner) { return OpenClipboard(Hwnd(owner)) != 0; }
bool ClipboardClose() { return CloseClipboard() != 0; }
// Passing 0 asks for the first format in the enumeration; the answer is also 0 when the clipboard
// is empty or not open.
uint32_t ClipboardFirstFormat() { return EnumClipboardFormats(0); }
bool ClipboardEmpty() { return EmptyClipboard() != 0; }
bool ClipboardHasFormat(uint32_t format) { return IsClipboardFormatAvailable(format) != 0; }

// The clipboard keeps ownership of the returned handle, so the caller must not free it, and must
// have the clipboard open to ask.
MemVar ClipboardData(uint32_t format) {
  return static_cast<MemVar>(reinterpret_cast<uintptr_t>(GetClipboardData(format)));
}

bool IsWindowHandle(ZrWindow window) { return IsWindow(Hwnd(window)) != 0; }

intptr_t SendWindowMessage(ZrWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(Hwnd(window), message, wParam, lParam);
}
}  // namespace plat
