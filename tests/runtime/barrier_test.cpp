#include <cstdint>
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

// Writes over every register that a function must hand back to its caller
// as it found it, on either platform (rsi, rdi and xmm6 to xmm15 on Windows
// only), then leaves: its epilogue, which would restore them, never runs.
void clobbers_and_leaves() {
  asm volatile("mov $-1, %%rbx\n\tmov $-1, %%rsi\n\tmov $-1, %%rdi\n\t"
               "mov $-1, %%r12\n\tmov $-1, %%r13\n\tmov $-1, %%r14\n\tmov $-1, %%r15\n\t"
               "pcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7\n\t"
               "pcmpeqd %%xmm8, %%xmm8\n\tpcmpeqd %%xmm9, %%xmm9\n\t"
               "pcmpeqd %%xmm10, %%xmm10\n\tpcmpeqd %%xmm11, %%xmm11\n\t"
               "pcmpeqd %%xmm12, %%xmm12\n\tpcmpeqd %%xmm13, %%xmm13\n\t"
               "pcmpeqd %%xmm14, %%xmm14\n\tpcmpeqd %%xmm15, %%xmm15"
               :
               :
               : "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm7", "xmm8",
                 "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  rt::leave_for_barrier();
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

TEST(Barrier, ItsCallerFindsItsRegistersAsTheyWere) {
  // Values the compiler keeps across the call, in the registers a callee
  // must preserve where it can.
  const volatile std::uint64_t seed = 3;
  const std::uint64_t a = seed * 5;
  const std::uint64_t b = seed * 7;
  const std::uint64_t c = seed * 11;
  const std::uint64_t d = seed * 13;
  const std::uint64_t e = seed * 17;
  const double f = static_cast<double>(seed) * 0.5;
  const double g = static_cast<double>(seed) * 0.25;
  const double h = static_cast<double>(seed) * 0.125;
  const double i = static_cast<double>(seed) * 2.5;
  EXPECT_FALSE(rt::call_inside_barrier(clobbers_and_leaves));
  EXPECT_EQ(a + b + c + d + e, 3U * (5 + 7 + 11 + 13 + 17));
  EXPECT_EQ(f + g + h + i, 3.0 * (0.5 + 0.25 + 0.125 + 2.5));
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
