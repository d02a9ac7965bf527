// The POSIX system layer against real descriptors.
#include <array>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "runtime/stdout.h"
#include "runtime/sys/sys.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;

// Points standard output at something else for the life of the object.
class RedirectedStdout {
public:
  explicit RedirectedStdout(int fd) : saved_(dup(STDOUT_FILENO)) {
    (void)fflush(stdout);
    if (fd < 0)
      close(STDOUT_FILENO);
    else
      dup2(fd, STDOUT_FILENO);
  }
  ~RedirectedStdout() {
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  RedirectedStdout(const RedirectedStdout&) = delete;
  RedirectedStdout& operator=(const RedirectedStdout&) = delete;

private:
  int saved_;
};

TEST(PosixSys, WritesToWhateverDescriptorOneIsNow) {
  std::array<int, 2> ends;
  ASSERT_EQ(pipe(ends.data()), 0);
  {
    const RedirectedStdout redirected(ends[1]);
    const auto result =
        rt::sys::write(rt::sys::StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
    EXPECT_EQ(result.written, 5U);
    EXPECT_FALSE(result.error);
  }
  close(ends[1]);
  std::array<char, 16> received{};
  EXPECT_EQ(read(ends[0], received.data(), received.size()), 5);
  EXPECT_STREQ(received.data(), "Hello");
  close(ends[0]);
}

TEST(PosixSys, AClosedStandardOutputIsTheInvalidHandleError) {
  const RedirectedStdout closed(-1);
  const auto result =
      rt::sys::write(rt::sys::StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
  EXPECT_EQ(result.error, rt::Error::os(EBADF));
  EXPECT_TRUE(result.error && rt::sys::is_invalid_handle(*result.error));
  EXPECT_FALSE(rt::sys::is_invalid_handle(rt::Error::os(EPIPE)));
  EXPECT_FALSE(rt::sys::is_invalid_handle(rt::Error::write_zero()));
}

TEST(PosixSys, StandardOutputWithoutADescriptorTakesEverythingQuietly) {
  const RedirectedStdout closed(-1);
  EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), std::nullopt);
}

TEST(PosixSys, ErrorTextsComeFromTheSystem) {
  std::array<char, 64> text;
  const std::size_t length = rt::sys::os_error_text(EPIPE, text);
  EXPECT_EQ(std::string(text.data(), length), "Broken pipe");
  std::array<char, 5> small;
  EXPECT_EQ(std::string(small.data(), rt::sys::os_error_text(EPIPE, small)), "Brok");
}

TEST(PosixSys, ZeroedStorageIsAnUnlockedMutex) {
  const pthread_mutex_t initialiser = PTHREAD_MUTEX_INITIALIZER;
  const std::array<std::byte, sizeof initialiser> zeros{};
  // The bytes are the point here, not the members.
  EXPECT_EQ(std::memcmp(&initialiser, zeros.data(), sizeof initialiser), 0); // NOLINT
}

TEST(PosixSys, ThreadIdsTellThreadsApart) {
  const auto self = rt::sys::current_thread_id();
  EXPECT_NE(self, 0U);
  EXPECT_EQ(self, rt::sys::current_thread_id());
  std::uintptr_t other = 0;
  std::thread([&] { other = rt::sys::current_thread_id(); }).join();
  EXPECT_NE(other, self);
}

} // namespace
