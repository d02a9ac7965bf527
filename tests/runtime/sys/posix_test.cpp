// The POSIX system layer against real descriptors.
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// What descriptor 1 is when a write to it failed, and whether the error
// then means that there is no standard output.
TEST(PosixSys, OnlyAClosedStandardOutputIsAMissingOne) {
  using rt::sys::StdStream;
  const auto is_missing = [](const rt::Error& error) {
    return rt::sys::is_missing_stream(StdStream::STANDARD_OUTPUT, error);
  };
  {
    const RedirectedStdout closed(-1);
    const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
    ASSERT_EQ(result.error, rt::Error::os(EBADF));
    EXPECT_TRUE(is_missing(result.error.value_or(rt::Error::write_zero())));
  }
  {
    // Open, but for reading: the bytes are lost, and that must be told.
    const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC); // NOLINT: variadic
    ASSERT_GE(read_only, 0);
    const RedirectedStdout redirected(read_only);
    const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
    ASSERT_EQ(result.error, rt::Error::os(EBADF));
    EXPECT_FALSE(is_missing(result.error.value_or(rt::Error::write_zero())));
    close(read_only);
  }
  {
    // Open for writing now: it was closed when the write failed.
    const int writable = open("/dev/null", O_WRONLY | O_CLOEXEC); // NOLINT: variadic
    ASSERT_GE(writable, 0);
    const RedirectedStdout redirected(writable);
    EXPECT_TRUE(is_missing(rt::Error::os(EBADF)));
    EXPECT_FALSE(is_missing(rt::Error::os(EPIPE)));
    EXPECT_FALSE(is_missing(rt::Error::write_zero()));
    close(writable);
  }
}

TEST(PosixSys, StandardOutputWithoutADescriptorTakesEverythingQuietly) {
  const RedirectedStdout closed(-1);
  EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), std::nullopt);
}

TEST(PosixSys, StandardOutputOpenForReadingOnlyFailsTheWrite) {
  const int read_only = open("/dev/null", O_RDONLY | O_CLOEXEC); // NOLINT: variadic
  ASSERT_GE(read_only, 0);
  {
    const RedirectedStdout redirected(read_only);
    EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), rt::Error::os(EBADF));
  }
  close(read_only);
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
