// Points this process's standard output at another handle for the life of
// the object, as a parent would have given it. Windows only.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace testing_support {

class RedirectedStdout {
public:
  explicit RedirectedStdout(HANDLE handle) : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~RedirectedStdout() { SetStdHandle(STD_OUTPUT_HANDLE, saved_); }
  RedirectedStdout(const RedirectedStdout&) = delete;
  RedirectedStdout& operator=(const RedirectedStdout&) = delete;

private:
  HANDLE saved_;
};

} // namespace testing_support
