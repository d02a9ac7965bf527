// Forced ahead of everything in GoogleTest for Windows and in every source
// that includes it (tests/CMakeLists.txt).
// GCC's win32 thread model, which the Windows programs are built on, has no
// std::mutex or std::condition_variable, of which GoogleTest makes the
// one-shot Notification behind its threads: GoogleTest takes one supplied
// beforehand instead, here an event of the system's. Its own mutexes on
// Windows are the system's already.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The macro, the class and its members are named as GoogleTest names them.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,cppcoreguidelines-macro-to-enum,modernize-macro-to-enum,readability-identifier-naming)
#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
  HANDLE event_;
};

} // namespace testing::internal
// NOLINTEND(cppcoreguidelines-macro-usage,cppcoreguidelines-macro-to-enum,modernize-macro-to-enum,readability-identifier-naming)
