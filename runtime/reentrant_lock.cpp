//===-- Lock that its holder may take again -------------------------------===//
#include "runtime/reentrant_lock.h"

namespace rt {

bool ReentrantLock::is_held_by_current_thread(std::uintptr_t self) const noexcept {
  // Only this thread stores its own id here, so a relaxed load that sees it
  // is proof of ownership, and any other value proves the opposite.
  return owner_.load(std::memory_order_relaxed) == self;
}

void ReentrantLock::lock() noexcept {
  const std::uintptr_t self = sys::current_thread_id();
  if (is_held_by_current_thread(self)) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
}

bool ReentrantLock::try_lock() noexcept {
  const std::uintptr_t self = sys::current_thread_id();
  if (is_held_by_current_thread(self)) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock())
    return false;
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

void ReentrantLock::unlock() noexcept {
  if (--depth_ == 0) {
    owner_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
  }
}

} // namespace rt
