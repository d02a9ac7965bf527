// A thread and a one-shot signal for the tests that run on both platforms.
// The Windows programs are built on GCC's win32 thread model, whose C++
// library has no std::thread, std::mutex or std::future: each platform has
// a file of its own, threads_posix.cpp or threads_windows.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace testing_support {

// Set once; every wait after that returns at once.
class Signal {
public:
  Signal();
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void set();
  void wait();
  // False if the signal was not set within `timeout`.
  bool wait_for(std::chrono::milliseconds timeout);

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs `body` on a thread of its own from construction. Joined at the latest
// by the destructor.
class Thread {
public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  void join();
  // False if the thread had not ended within `timeout`; it is then still
  // running, and join() waits for it.
  bool join_for(std::chrono::milliseconds timeout);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace testing_support
