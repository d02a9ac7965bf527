/*
 * Checks an rt::ReentrantLock by trying it from a second thread, since the holder can take it
 * again and so cannot see by trying whether it is held.
 */
#include <atomic>
#include <gtest/gtest.h>

#include "runtime/reentrant_lock.h"
#include "tests/support/threads.h"

namespace {

using testing_support::Signal;
using testing_support::Thread;

bool try_lock_from_another_thread(rt::ReentrantLock& lock) {
  bool taken = false;
  Thread([&] {
    taken = lock.try_lock();
    // Released by the thread that took it, so that a successful try leaves the lock free again.
    if (taken)
      lock.unlock();
  }).join();
  return taken;
}

TEST(ReentrantLock, TheHolderMayTakeItAgainAndMustReleaseItAsOften) {
  rt::ReentrantLock lock;
  lock.lock();
  ASSERT_TRUE(lock.try_lock());
  lock.lock();
  // Three takes less two releases leave one.
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(try_lock_from_another_thread(lock)) << "still held once";
  lock.unlock();
  EXPECT_TRUE(try_lock_from_another_thread(lock));
}

TEST(ReentrantLock, AnotherThreadWaitsUntilItIsReleased) {
  rt::ReentrantLock lock;
  std::atomic<bool> released = false;
  Signal about_to_lock;
  bool released_before_taken = false;
  lock.lock();
  Thread waiter([&] {
    about_to_lock.set();
    lock.lock();
    // Decided by what happened: the holder marks the release just before
    // making it, so a lock that let the waiter in early shows here.
    released_before_taken = released.load();
    lock.unlock();
  });
  // Shows only that the waiter is about to lock, not that it is blocked already; the test holds
  // with either timing.
  about_to_lock.wait();
  EXPECT_FALSE(try_lock_from_another_thread(lock)) << "held";
  // Must come before the unlock: in the other order the waiter could get in and still read false,
  // though the lock did its work.
  released.store(true);
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(released_before_taken) << "the waiter took the lock while it was held";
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
