// The process-wide standard output stream shared by several threads, with the
// end-of-program clean-up run from another at an arbitrary moment. A process
// of its own: it redirects standard output and uses up the one clean-up.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/stdout.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;

constexpr int WRITERS = 4;
constexpr int LINES_PER_WRITER = 150;
// Longer than the stream's buffer and the pipe's, so that one line takes
// several system calls, between which no other thread's bytes may come.
constexpr std::size_t LONGEST_PAYLOAD = 6000;
constexpr std::chrono::seconds CLEAN_UP_PATIENCE{10};

// "writer:sequence:payload", the payload's length and letter following from
// the two numbers, so that a line can be checked on its own.
std::string payload_of(int writer, int sequence) {
  const auto length =
      static_cast<std::size_t>((writer * 977) + (sequence * 131)) % LONGEST_PAYLOAD;
  return std::string(length, static_cast<char>('a' + ((writer + sequence) % 26)));
}

std::string line_of(int writer, int sequence) {
  return std::to_string(writer) + ":" + std::to_string(sequence) + ":" +
         payload_of(writer, sequence) + "\n";
}

std::string read_to_end(int fd) {
  std::string text;
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0)
      return text;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

TEST(StdoutThreads, EveryAcceptedLineArrivesWholeAndOnceWhileTheCleanUpNeverWaits) {
  std::array<int, 2> pipe_ends;
  ASSERT_EQ(pipe2(pipe_ends.data(), O_CLOEXEC), 0);
  // As small as a pipe gets: writers block on it, holding the stream's lock,
  // until the reader starts.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is variadic
  (void)fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  const auto clean_up_delay =
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random));

  (void)std::fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  close(pipe_ends[1]);

  // No assertion may run until standard output is back: its message would
  // land in the pipe.
  std::atomic<int> failed_writes = 0;
  std::vector<std::thread> writers;
  writers.reserve(WRITERS);
  for (int writer = 0; writer < WRITERS; ++writer) {
    writers.emplace_back([writer, &failed_writes] {
      for (int sequence = 0; sequence < LINES_PER_WRITER; ++sequence) {
        if (rt::write_stdout(bytes_of(line_of(writer, sequence))))
          ++failed_writes;
      }
    });
  }
  auto clean_up = std::async(std::launch::async, [clean_up_delay] {
    std::this_thread::sleep_for(clean_up_delay);
    rt::clean_up_stdout();
  });
  // The reader starts only once the clean-up has returned: a clean-up that
  // waited for a writer blocked on the full pipe would never return.
  const bool clean_up_returned =
      clean_up.wait_for(CLEAN_UP_PATIENCE) == std::future_status::ready;
  auto output = std::async(std::launch::async, read_to_end, pipe_ends[0]);
  for (auto& writer : writers)
    writer.join();
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  const std::string text = output.get();
  close(pipe_ends[0]);

  SCOPED_TRACE("seed " + std::to_string(seed) + ", clean-up after " +
               std::to_string(clean_up_delay.count()) + " us");
  EXPECT_TRUE(clean_up_returned) << "the clean-up waited for the stream's lock";
  EXPECT_EQ(failed_writes, 0);
  std::set<std::pair<int, int>> seen;
  std::array<int, WRITERS> next_sequence{};
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the output ends inside a line";
    const std::string line = text.substr(start, end + 1 - start);
    start = end + 1;
    int writer = -1;
    int sequence = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:", &writer, &sequence), 2) // NOLINT
        << "not a line of ours: " << line.substr(0, 40);
    ASSERT_TRUE(writer >= 0 && writer < WRITERS && sequence >= 0 &&
                sequence < LINES_PER_WRITER)
        << line.substr(0, 40);
    ASSERT_EQ(line, line_of(writer, sequence)) << "torn or mixed: " << line.substr(0, 40);
    EXPECT_TRUE(seen.emplace(writer, sequence).second)
        << "twice: " << writer << ":" << sequence;
    EXPECT_EQ(sequence, next_sequence[static_cast<std::size_t>(writer)]++)
        << "out of order for writer " << writer;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(WRITERS * LINES_PER_WRITER));
}

} // namespace
