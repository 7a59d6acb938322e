// The transfer cases' world on win32: the real clipboard, message-only
// windows of this process standing in for the host and for another program,
// and capture windows with a window procedure of their own. The clipboard is
// shared by every process of the window station, so a named mutex keeps
// test runs in parallel from meeting on it.
#pragma once

#include <windows.h>

#include <cstring>

#include "bitmap/transfer_world.h"

namespace zrtest {
// Gives the transfer cases a Windows clipboard world in which two hidden windows of this process
// play the host and another program. The constructor takes the mutex before it makes the windows,
// and the destructor gives it back last, so the clipboard is emptied while still guarded. Data is
// put on and read back through the other program's window, so the host's window opens the
// clipboard only when the code under test does so. Capture windows carry a pointer to their script
// and pass application messages to AnswerCapture.
class Win32World : public World {
 public:
  Win32World() {
    lock_ = CreateMutexA(nullptr, FALSE, "zarvo2-tests-clipboard");
    if (lock_) WaitForSingleObject(lock_, 120000);  // abandoned counts as taken
    host_ = MakeWindow(PlainClass());
    other_ = MakeWindow(PlainClass());
  }
  ~Win32World() override {
    ReleaseFiles();
    // Needs other_ to open the clipboard, so it runs before the windows are destroyed.
    Clear();
    // A capture window may already be gone, through its script's closeOn or DestroyCaptureWindow.
    for (HWND w : captures_)
      if (IsWindow(w)) DestroyWindow(w);
    DestroyWindow(host_);
    DestroyWindow(other_);
    if (lock_) {
      ReleaseMutex(lock_);
      CloseHandle(lock_);
    }
  }
  ZrWindow HostWindow() override { return Z(host_); }
  void Clear() override {
    if (GetOpenClipboardWindow()) CloseClipboard();  // only this thread's windows open it
    if (OpenClipboard(other_)) {
      EmptyClipboard();
      CloseClipboard();
    }
  }
  // The terminator is part of the text block: "abc" puts 4 bytes.
  void PutText(const char* text) override { Put(CF_TEXT, text, std::strlen(text) + 1); }
  void PutDib(const std::vector<uint8_t>& dib) override { Put(CF_DIB, dib.data(), dib.size()); }
  // Left open on purpose: until it is closed, OpenClipboard fails for a different window, even one
  // of this process.
  void HoldOpenElsewhere() override { OpenClipboard(other_); }
  void ReleaseElsewhere() override {
    if (GetOpenClipboardWindow() == other_) CloseClipboard();
  }
  bool IsOpen() override { return GetOpenClipboardWindow() != nullptr; }
  ZrWindow OpenedBy() override { return Z(GetOpenClipboardWindow()); }
  void CloseForHost() override {
    if (GetOpenClipboardWindow() == host_) CloseClipboard();
  }
  bool Has(uint32_t format) override { return IsClipboardFormatAvailable(format) != 0; }
  std::vector<uint8_t> BlockBytes(uint32_t format) override {
    std::vector<uint8_t> bytes;
    if (!OpenClipboard(other_)) return bytes;
    HANDLE h = GetClipboardData(format);
    if (const void* p = h ? GlobalLock(h) : nullptr) {
      // GlobalSize may exceed the length asked for at allocation, so bytes can follow the data
      // itself.
      bytes.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + GlobalSize(h));
      GlobalUnlock(h);
    }
    CloseClipboard();
    return bytes;
  }
  ZrWindow NewCaptureWindow(CaptureScript* script) override {
    HWND w = MakeWindow(CaptureClass());
    // Messages sent during creation arrive before this is set; CaptureProc finds a null script and
    // uses the default handling.
    SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(script));
    captures_.push_back(w);
    return Z(w);
  }
  void DestroyCaptureWindow(ZrWindow window) override {
    HWND w = reinterpret_cast<HWND>(uintptr_t(window));
    if (IsWindow(w)) DestroyWindow(w);
  }
  void HoldFileExclusively(const std::string& path) override {
    // Share mode 0 makes other opens fail until the handle is closed. The file must exist already.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) files_.push_back(f);
  }
  void ReleaseFiles() override {
    for (HANDLE f : files_) CloseHandle(f);
    files_.clear();
  }

 private:
  static ZrWindow Z(HWND w) { return ZrWindow(reinterpret_cast<uintptr_t>(w)); }
  static const char* PlainClass() {
    // The static registers the class once per process, as a second registration of the name would
    // fail.
    static bool done = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = DefWindowProcA;
      c.hInstance = GetModuleHandleA(nullptr);
      c.lpszClassName = "zarvo2-test-window";
      return RegisterClassA(&c) != 0;
    }();
    (void)done;
    return "zarvo2-test-window";
  }
  static LRESULT CALLBACK CaptureProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* script = reinterpret_cast<CaptureScript*>(GetWindowLongPtrA(w, GWLP_USERDATA));
    // WM_USER is 1024, so the save message 1049 reaches the script while system messages such as
    // WM_DESTROY do not.
    if (!script || msg < WM_USER) return DefWindowProcA(w, msg, wParam, lParam);
    bool close = false;
    LRESULT answer = AnswerCapture(*script, msg, wParam, lParam, &close);
    // The answer is already computed, so the sender still receives it although the window is gone.
    if (close) DestroyWindow(w);
    return answer;
  }
  static const char* CaptureClass() {
    static bool done = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = CaptureProc;
      c.hInstance = GetModuleHandleA(nullptr);
      c.lpszClassName = "zarvo2-test-capture";
      return RegisterClassA(&c) != 0;
    }();
    (void)done;
    return "zarvo2-test-capture";
  }
  static HWND MakeWindow(const char* cls) {
    return CreateWindowExA(0, cls, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  // As another program does it: open, empty, set, close. The clipboard owns
  // the movable block afterwards.
  void Put(UINT format, const void* data, size_t length) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, length);
    std::memcpy(GlobalLock(g), data, length);
    GlobalUnlock(g);
    if (OpenClipboard(other_)) {
      EmptyClipboard();
      // Ownership passes only on success; a refused block is still ours to free.
      if (!SetClipboardData(format, g)) GlobalFree(g);
      CloseClipboard();
    } else {
      GlobalFree(g);
    }
  }
  HANDLE lock_ = nullptr;
  HWND host_ = nullptr, other_ = nullptr;
  std::vector<HWND> captures_;
  std::vector<HANDLE> files_;
};

// Not inline, so only one source file of a test program may include this header.
std::unique_ptr<World> MakeWorld() { return std::make_unique<Win32World>(); }
}  // namespace zrtest
