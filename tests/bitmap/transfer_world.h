// The clipboard and windows that the transfer cases run against: on POSIX the
// platform layer's in-process stand-ins, on win32 the real ones. A world plays
// the other programs: it puts data on the clipboard, holds it open, and
// creates capture windows that answer the capture messages by writing a file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zarvo2/types.h"

namespace zrtest {
constexpr uint32_t kCfText = 1;
constexpr uint32_t kCfDib = 8;

// How a capture window answers, and what it was sent.
struct CaptureScript {
  std::vector<uint8_t> file;  // written to the path on a save
  bool write = true;
  intptr_t saveAnswer = 1;  // the save's result
  uint32_t closeOn = 0;     // the window destroys itself after answering this
  std::function<void(const std::string& path)> afterSave;  // run once the file is written
  struct Message {
    uint32_t id;
    uintptr_t wParam;
    intptr_t lParam;
    std::string path;  // the save's path
  };
  std::vector<Message> log;
};

// The window's side of one message; sets close when the window must go.
inline intptr_t AnswerCapture(CaptureScript& s, uint32_t msg, uintptr_t wParam, intptr_t lParam, bool* close) {
  CaptureScript::Message m{msg, wParam, lParam, {}};
  intptr_t answer = 0;
  if (msg == 1049) {
    if (lParam) m.path = reinterpret_cast<const char*>(lParam);
    if (s.write && lParam) {
      std::ofstream out(m.path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(s.file.data()), std::streamsize(s.file.size()));
    }
    if (s.afterSave && lParam) s.afterSave(m.path);
    answer = s.saveAnswer;
  }
  s.log.push_back(m);
  *close = msg == s.closeOn;
  return answer;
}

class World {
 public:
  virtual ~World() = default;
  // A window of the host's, for the library to open the clipboard with.
  virtual ZrWindow HostWindow() = 0;
  // The clipboard closed and holding nothing.
  virtual void Clear() = 0;
  // Another program puts data on the clipboard (replacing what was there).
  virtual void PutText(const char* text) = 0;
  virtual void PutDib(const std::vector<uint8_t>& dib) = 0;
  // Another window opens the clipboard and keeps it open until Release.
  virtual void HoldOpenElsewhere() = 0;
  virtual void ReleaseElsewhere() = 0;
  virtual bool IsOpen() = 0;
  virtual ZrWindow OpenedBy() = 0;
  virtual void CloseForHost() = 0;  // closes what the host's window holds open
  virtual bool Has(uint32_t format) = 0;
  // The whole of the clipboard's block for a format.
  virtual std::vector<uint8_t> BlockBytes(uint32_t format) = 0;
  // A capture window answering from the script (which must outlive it).
  virtual ZrWindow NewCaptureWindow(CaptureScript* script) = 0;
  virtual void DestroyCaptureWindow(ZrWindow window) = 0;
  // Messages sent to handles that named no window at the time (where the
  // world can tell; the real system cannot).
  virtual int StrayMessages() { return 0; }
  // Keeps the file open so that no one else may open it, until ReleaseFiles.
  virtual void HoldFileExclusively(const std::string& path) = 0;
  virtual void ReleaseFiles() = 0;
};
// Made by the suite that includes the cases.
std::unique_ptr<World> MakeWorld();

// A bottom-up 24-bit DIB with a pixel pattern, and the file a capture
// window writes for it.
inline std::vector<uint8_t> Frame24(int32_t width, int32_t height) {
  uint32_t row = (uint32_t(width) * 24 + 31) / 32 * 4;
  std::vector<uint8_t> d(40 + size_t(row) * uint32_t(height));
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(width));
  put32(8, uint32_t(height));
  d[12] = 1;
  d[14] = 24;
  put32(20, row * uint32_t(height));
  for (size_t i = 40; i < d.size(); ++i) d[i] = uint8_t(i * 31 + i / 977);
  return d;
}
inline std::vector<uint8_t> DibFile(const std::vector<uint8_t>& dib) {
  std::vector<uint8_t> f(14 + dib.size());
  uint32_t size = uint32_t(f.size());
  f[0] = 'B';
  f[1] = 'M';
  for (int i = 0; i < 4; ++i) f[2 + i] = uint8_t(size >> (8 * i));
  f[10] = 54;
  std::copy(dib.begin(), dib.end(), f.begin() + 14);
  return f;
}
}  // namespace zrtest
