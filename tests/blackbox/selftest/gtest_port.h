// GoogleTest for a C++ runtime without std::mutex and std::condition_variable
// (mingw-w64's win32 thread model). GoogleTest's own Windows port covers its
// mutexes, thread-local values and threads; the one class it builds on the
// standard ones, Notification, is given here on a Win32 event. Included
// before any GoogleTest header (-include).
#pragma once

#define GTEST_HAS_NOTIFICATION_ 1

#include <windows.h>

namespace testing {
namespace internal {
class Notification {
 public:
  Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;
  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};
}  // namespace internal
}  // namespace testing
