//===-- Lock that its holder may take again --------------------*- C++ -*-===//
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/sys/sys.h"

namespace rt {

// A mutual-exclusion lock that the thread holding it may take again: an owner
// and a depth over the platform's plain mutex. Taken through ReentrantGuard
// or try_lock(); only the holder may unlock, once per successful take.
class ReentrantLock {
public:
  constexpr ReentrantLock() noexcept = default;
  ReentrantLock(const ReentrantLock&) = delete;
  ReentrantLock& operator=(const ReentrantLock&) = delete;

  void lock() noexcept;
  // Takes the lock if it is free or already ours; never waits.
  bool try_lock() noexcept;
  void unlock() noexcept;

private:
  bool is_held_by_current_thread(std::uintptr_t self) const noexcept;

  sys::Mutex mutex_;
  // Read by other threads only to learn that they are not the owner.
  std::atomic<std::uintptr_t> owner_ = 0;
  std::uint32_t depth_ = 0;
};

// Holds a ReentrantLock for its lifetime.
class ReentrantGuard {
public:
  explicit ReentrantGuard(ReentrantLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  ~ReentrantGuard() { lock_.unlock(); }
  ReentrantGuard(const ReentrantGuard&) = delete;
  ReentrantGuard& operator=(const ReentrantGuard&) = delete;

private:
  ReentrantLock& lock_;
};

} // namespace rt
