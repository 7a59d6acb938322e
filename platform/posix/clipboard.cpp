// POSIX clipboard and windows: one in-process clipboard and a registry of
// windows with message handlers, giving the results of the system calls they
// stand in for. Tests fill them through clipboard_registry.h.
#include <map>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/clipboard_registry.h"

namespace plat {
namespace {
struct Format {
  uint32_t id;
  std::vector<uint8_t> bytes;  // the block's memory
  MemVar block;                // a foreign block over bytes
};
struct Clipboard {
  bool open = false;
  ZrWindow openedBy = 0;
  bool failEmpty = false;
  std::vector<Format> formats;  // in the order they were put
};
Clipboard& C() {
  static Clipboard* c = new Clipboard;  // outlives every static destructor
  return *c;
}
struct Windows {
  std::map<ZrWindow, std::shared_ptr<posix::WindowHandler>> byHandle;
  ZrWindow next = 0x00020000u;
  uint32_t stray = 0;  // messages to handles that named no window
};
Windows& W() {
  static Windows* w = new Windows;
  return *w;
}
void Drop(Format& f) {
  GlobalFreeBlock(f.block);  // forgets the foreign block; the bytes go with f
}
Format* Find(uint32_t id) {
  for (Format& f : C().formats)
    if (f.id == id) return &f;
  return nullptr;
}
}  // namespace

// EnumClipboardFormats, EmptyClipboard and GetClipboardData need the
// clipboard open; IsClipboardFormatAvailable does not.
bool ClipboardOpen(ZrWindow owner) {
  Clipboard& c = C();
  if (c.open && c.openedBy != owner) return false;
  c.open = true;
  c.openedBy = owner;
  return true;
}

bool ClipboardClose() {
  if (!C().open) return false;
  C().open = false;
  C().openedBy = 0;
  return true;
}

uint32_t ClipboardFirstFormat() {
  const Clipboard& c = C();
  return c.open && !c.formats.empty() ? c.formats.front().id : 0;
}

bool ClipboardEmpty() {
  Clipboard& c = C();
  if (!c.open || c.failEmpty) return false;
  for (Format& f : c.formats) Drop(f);
  c.formats.clear();
  return true;
}

bool ClipboardHasFormat(uint32_t format) { return Find(format) != nullptr; }

MemVar ClipboardData(uint32_t format) {
  if (!C().open) return 0;
  Format* f = Find(format);
  return f ? f->block : 0;
}

bool IsWindowHandle(ZrWindow window) { return W().byHandle.count(window) != 0; }

intptr_t SendWindowMessage(ZrWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto it = W().byHandle.find(window);
  if (it == W().byHandle.end()) {
    ++W().stray;
    return 0;
  }
  // Held by a copy, so that a window may unregister itself while it answers.
  std::shared_ptr<posix::WindowHandler> handler = it->second;
  return (*handler)(message, wParam, lParam);
}

namespace posix {
void ClipboardReset() {
  Clipboard& c = C();
  for (Format& f : c.formats) Drop(f);
  c.formats.clear();
  c.open = false;
  c.openedBy = 0;
  c.failEmpty = false;
}

void ClipboardPut(uint32_t format, const void* data, uint32_t length, uint32_t blockSize) {
  Clipboard& c = C();
  Format* f = Find(format);
  if (!f) {
    c.formats.push_back(Format{format, {}, 0});
    f = &c.formats.back();
  } else {
    Drop(*f);
  }
  const auto* p = static_cast<const uint8_t*>(data);
  f->bytes.assign(p, p + length);
  if (blockSize > length) f->bytes.resize(blockSize, 0);
  // One spare byte keeps an empty block a distinct address.
  f->bytes.reserve(f->bytes.size() + 1);
  f->block = AdoptForeignBlock(f->bytes.data(), uint32_t(f->bytes.size()));
}

void ClipboardHoldOpen(ZrWindow other) {
  C().open = true;
  C().openedBy = other;
}

bool ClipboardIsOpen() { return C().open; }
ZrWindow ClipboardOpenedBy() { return C().openedBy; }

std::vector<uint32_t> ClipboardFormats() {
  std::vector<uint32_t> ids;
  for (const Format& f : C().formats) ids.push_back(f.id);
  return ids;
}

MemVar ClipboardBlock(uint32_t format) {
  Format* f = Find(format);
  return f ? f->block : 0;
}

void ClipboardFailEmpty(bool fail) { C().failEmpty = fail; }

ZrWindow RegisterWindow(WindowHandler handler) {
  ZrWindow h = W().next++;
  W().byHandle[h] = std::make_shared<WindowHandler>(std::move(handler));
  return h;
}

void UnregisterWindow(ZrWindow window) { W().byHandle.erase(window); }
uint32_t StrayMessages() { return W().stray; }
void ResetStrayMessages() { W().stray = 0; }
}  // namespace posix
}  // namespace plat
