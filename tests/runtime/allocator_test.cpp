// Linked with the runtime's replacement allocation functions, as the program is.
#include <csignal>
#include <cstddef>
#include <gtest/gtest.h>
#include <limits>
#include <new>
#include <string>

// Under a sanitizer, its allocator must answer an impossible size with null,
// as the system's does, instead of stopping the process first.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)

namespace {

// More than any machine has; the compiler cannot see through a volatile.
std::size_t impossible_size() {
  const volatile std::size_t size = std::numeric_limits<std::size_t>::max() / 4;
  return size;
}

TEST(AllocatorDeathTest, AFailedAllocationIsReportedWithItsSizeAndEndsTheProcess) {
  const std::size_t size = impossible_size();
  // A sanitizer's allocator may say its piece first.
  const std::string message =
      "(^|\n)memory allocation of " + std::to_string(size) + " bytes failed\n$";
  // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): it never returns
  EXPECT_EXIT((void)::operator new(size), ::testing::KilledBySignal(SIGABRT), message);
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
