// Linked with the runtime's replacement allocation functions, as the program is.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <limits>
#include <new>

namespace {

// More than any machine has; the compiler cannot see through a volatile.
std::size_t impossible_size() {
  volatile std::size_t size = std::numeric_limits<std::size_t>::max() / 4;
  return size;
}

TEST(AllocatorDeathTest, AFailedAllocationIsReportedWithItsSizeAndEndsTheProcess) {
  const std::size_t size = impossible_size();
  EXPECT_EXIT((void)::operator new(size), ::testing::KilledBySignal(SIGABRT),
              // A sanitizer's allocator may say its piece first.
              "(^|\n)memory allocation of " + std::to_string(size) + " bytes failed\n$");
}

TEST(Allocator, NothrowCallersStillGetNull) {
  EXPECT_EQ(::operator new(impossible_size(), std::nothrow), nullptr);
}

TEST(Allocator, AllocatesAndFrees) {
  auto* numbers = new int[1000]();
  numbers[999] = 7;
  EXPECT_EQ(numbers[999], 7);
  delete[] numbers;
  auto* zero = ::operator new(0);
  EXPECT_NE(zero, nullptr);
  ::operator delete(zero);
}

} // namespace
