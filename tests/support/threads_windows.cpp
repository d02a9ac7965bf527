// Threads for the tests, on the system's own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "tests/support/threads.h"
#include "tests/support/windows_handles.h"

namespace testing_support {

namespace {

// Expects a timeout from 0 to below INFINITE (0xFFFFFFFF), which the wait functions take as no
// limit.
DWORD milliseconds(std::chrono::milliseconds timeout) {
  return static_cast<DWORD>(timeout.count());
}

} // namespace

struct Signal::State {
  Handle event;
};

Signal::Signal() : state_(std::make_unique<State>()) {
  // The TRUE asks for a manual-reset event: once set it stays set, releasing every waiter, present
  // or later.
  state_->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (state_->event.get() == nullptr)
    fail("CreateEventW");
}

Signal::~Signal() = default;

void Signal::set() {
  SetEvent(state_->event.get());
}

void Signal::wait() {
  WaitForSingleObject(state_->event.get(), INFINITE);
}

bool Signal::wait_for(std::chrono::milliseconds timeout) {
  return WaitForSingleObject(state_->event.get(), milliseconds(timeout)) == WAIT_OBJECT_0;
}

struct Thread::State {
  std::function<void()> body;
  Handle thread;
};

Thread::Thread(std::function<void()> body) : state_(std::make_unique<State>()) {
  // Stored before the thread is created, because the new thread may run the body at once.
  state_->body = std::move(body);
  state_->thread.reset(CreateThread(
      nullptr, 0,
      [](void* state) -> DWORD {
        // The raw pointer stays valid because the State is on the heap and the destructor joins
        // before releasing it.
        static_cast<State*>(state)->body();
        return 0;
      },
      state_.get(), 0, nullptr));
  if (state_->thread.get() == nullptr)
    fail("CreateThread");
}

Thread::~Thread() {
  join();
}

void Thread::join() {
  // A thread's handle stays signalled once the thread has ended, so joining again, as the
  // destructor does, returns at once.
  WaitForSingleObject(state_->thread.get(), INFINITE);
}

bool Thread::join_for(std::chrono::milliseconds timeout) {
  return WaitForSingleObject(state_->thread.get(), milliseconds(timeout)) ==
         WAIT_OBJECT_0;
}

} // namespace testing_support
