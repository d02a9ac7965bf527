#include <gtest/gtest.h>

#include "runtime/barrier.h"
#include "tests/support/threads.h"

namespace {

// What the bodies below saw. A body is a plain function, as the start
// routine's is, so they speak through these.
int depth_reached = 0;
bool was_inside = false;
bool other_thread_was_inside = true;
bool other_thread_returned = false;
int inner_returned = -1;

void returns() {
  was_inside = rt::is_inside_barrier();
}

void leaves() {
  was_inside = rt::is_inside_barrier();
  rt::leave_for_barrier();
}

void leave_from_depth(int depth) {
  depth_reached = depth;
  if (depth == 100)
    rt::leave_for_barrier();
  // Through a volatile pointer: each call a frame of its own, which the
  // compiler cannot fold into a loop.
  void (*volatile next)(int) = leave_from_depth;
  next(depth + 1);
}

void leaves_from_deep_down() {
  leave_from_depth(1);
}

void sets_it_again_and_leaves() {
  inner_returned = rt::call_inside_barrier(leaves) ? 1 : 0;
}

void looks_from_another_thread() {
  was_inside = rt::is_inside_barrier();
  testing_support::Thread other([] {
    // Held by this test's thread: the other thread's body runs without it.
    other_thread_returned = rt::call_inside_barrier(
        [] { other_thread_was_inside = rt::is_inside_barrier(); });
  });
  other.join();
}

TEST(Barrier, ABodyThatReturnsReturnsTrueAndWasInside) {
  was_inside = false;
  EXPECT_FALSE(rt::is_inside_barrier());
  EXPECT_TRUE(rt::call_inside_barrier(returns));
  EXPECT_TRUE(was_inside);
  EXPECT_FALSE(rt::is_inside_barrier());
}

TEST(Barrier, LeavingComesBackToTheBarrierWhichIsThenFreeAgain) {
  for (int run = 0; run < 3; ++run) {
    was_inside = false;
    EXPECT_FALSE(rt::call_inside_barrier(leaves));
    EXPECT_TRUE(was_inside);
    EXPECT_FALSE(rt::is_inside_barrier());
  }
  EXPECT_TRUE(rt::call_inside_barrier(returns));
}

TEST(Barrier, LeavingFromFarDownTheStackComesBackWhole) {
  depth_reached = 0;
  EXPECT_FALSE(rt::call_inside_barrier(leaves_from_deep_down));
  EXPECT_EQ(depth_reached, 100);
  // The frames abandoned are gone: the stack works as before.
  EXPECT_TRUE(rt::call_inside_barrier(returns));
}

TEST(Barrier, SetAgainByItsHolderItStaysWhereItWas) {
  inner_returned = -1;
  EXPECT_FALSE(rt::call_inside_barrier(sets_it_again_and_leaves));
  EXPECT_EQ(inner_returned, -1)
      << "the outer barrier is left for: the inner call never returns";
  EXPECT_FALSE(rt::is_inside_barrier());
}

TEST(Barrier, AnotherThreadIsNeverInsideIt) {
  was_inside = false;
  other_thread_was_inside = true;
  other_thread_returned = false;
  EXPECT_TRUE(rt::call_inside_barrier(looks_from_another_thread));
  EXPECT_TRUE(was_inside);
  EXPECT_TRUE(other_thread_returned);
  EXPECT_FALSE(other_thread_was_inside);
}

} // namespace
