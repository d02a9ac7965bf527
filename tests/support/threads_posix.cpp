// Threads for the tests, on the C++ library's own.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/threads.h"

namespace testing_support {

struct Signal::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
};

Signal::Signal() : state_(std::make_unique<State>()) {}
Signal::~Signal() = default;

void Signal::set() {
  {
    // Changing the flag under the mutex keeps a waiter from missing the notification between
    // testing the flag and going to sleep.
    const std::scoped_lock lock(state_->mutex);
    state_->set = true;
  }
  state_->changed.notify_all();
}

void Signal::wait() {
  std::unique_lock lock(state_->mutex);
  // The predicate covers a signal set before the wait began as well as a spurious wakeup.
  state_->changed.wait(lock, [this] { return state_->set; });
}

bool Signal::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [this] { return state_->set; });
}

struct Thread::State {
  Signal ended;
  std::thread thread;
};

Thread::Thread(std::function<void()> body) : state_(std::make_unique<State>()) {
  // The thread refers to a member of the heap-allocated State, which stays in place until the
  // destructor has joined.
  state_->thread = std::thread([body = std::move(body), &ended = state_->ended] {
    body();
    ended.set();
  });
}

Thread::~Thread() {
  join();
}

void Thread::join() {
  // Lets the destructor follow an explicit join, since a std::thread can be joined only once.
  if (state_->thread.joinable())
    state_->thread.join();
}

bool Thread::join_for(std::chrono::milliseconds timeout) {
  // The standard thread has no timed join, so the signal set after the body stands in for one.
  if (!state_->ended.wait_for(timeout))
    return false;
  join();
  return true;
}

} // namespace testing_support
