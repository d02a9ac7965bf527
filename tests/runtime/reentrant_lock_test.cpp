#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "runtime/reentrant_lock.h"

namespace {

bool try_lock_from_another_thread(rt::ReentrantLock& lock) {
  bool taken = false;
  std::thread other([&] {
    taken = lock.try_lock();
    if (taken)
      lock.unlock();
  });
  other.join();
  return taken;
}

TEST(ReentrantLock, TheHolderMayTakeItAgainAndMustReleaseItAsOften) {
  rt::ReentrantLock lock;
  lock.lock();
  ASSERT_TRUE(lock.try_lock());
  lock.lock();
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(try_lock_from_another_thread(lock)) << "still held once";
  lock.unlock();
  EXPECT_TRUE(try_lock_from_another_thread(lock));
}

TEST(ReentrantLock, AnotherThreadWaitsUntilItIsReleased) {
  rt::ReentrantLock lock;
  std::atomic<bool> acquired = false;
  lock.lock();
  std::thread waiter([&] {
    lock.lock();
    acquired = true;
    lock.unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(acquired);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(ReentrantLock, GuardReleasesOnScopeExit) {
  rt::ReentrantLock lock;
  {
    const rt::ReentrantGuard outer(lock);
    const rt::ReentrantGuard inner(lock);
    EXPECT_FALSE(try_lock_from_another_thread(lock));
  }
  EXPECT_TRUE(try_lock_from_another_thread(lock));
}

} // namespace
