// The POSIX system layer against real descriptors.
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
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

// Each state descriptor 1 can be in: what a write to it gets from the
// system, whether EBADF from a write then means that there is no standard
// output (a descriptor open for writing now was closed when the write
// failed), and what printing to it gets.
struct DescriptorState {
  const char* name;
  int open_flags; // -1: closed
  std::optional<rt::Error> write_error;
  bool ebadf_means_missing;
  std::optional<rt::Error> printed;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo( // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
    const DescriptorState& state, std::ostream* out) {
  *out << state.name;
}

class StandardOutputState : public ::testing::TestWithParam<DescriptorState> {};

TEST_P(StandardOutputState, DecidesTheWriteWhetherItIsMissingAndThePrint) {
  using rt::sys::StdStream;
  const DescriptorState& state = GetParam();
  const int fd =
      state.open_flags < 0
          ? -1
          : open("/dev/null", state.open_flags | O_CLOEXEC); // NOLINT: variadic
  ASSERT_EQ(fd < 0, state.open_flags < 0) << std::strerror(errno);
  {
    const RedirectedStdout redirected(fd);
    const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
    EXPECT_EQ(result.error, state.write_error);
    EXPECT_EQ(result.written, state.write_error ? 0U : 5U);
    EXPECT_EQ(
        rt::sys::is_missing_stream(StdStream::STANDARD_OUTPUT, rt::Error::os(EBADF)),
        state.ebadf_means_missing);
    EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), state.printed);
  }
  if (fd >= 0)
    close(fd);
}

constexpr rt::Error BAD_DESCRIPTOR = rt::Error::os(EBADF);

INSTANTIATE_TEST_SUITE_P(
    Descriptor, StandardOutputState,
    ::testing::Values(
        // No standard output: the greeting is taken quietly.
        DescriptorState{"Closed", -1, BAD_DESCRIPTOR, true, std::nullopt},
        // Open, but not for writing: the bytes are lost, and that must be told.
        DescriptorState{"ReadOnly", O_RDONLY, BAD_DESCRIPTOR, false, BAD_DESCRIPTOR},
        // Access mode 3, for ioctl-only use: neither reading nor writing.
        DescriptorState{"AccessMode3", O_ACCMODE, BAD_DESCRIPTOR, false, BAD_DESCRIPTOR},
        DescriptorState{"WriteOnly", O_WRONLY, std::nullopt, true, std::nullopt},
        DescriptorState{"ReadWrite", O_RDWR, std::nullopt, true, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PosixSys, NoErrorButEbadfMeansAMissingStandardOutput) {
  for (const rt::Error error :
       {rt::Error::os(EPIPE), rt::Error::os(EIO), rt::Error::write_zero()})
    EXPECT_FALSE(rt::sys::is_missing_stream(rt::sys::StdStream::STANDARD_OUTPUT, error))
        << testing::PrintToString(error);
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
