#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/stream.h"
#include "tests/support/fake_sink.h"
#include "tests/support/threads.h"

namespace {

using testing_support::bytes_of;
using testing_support::FakeSink;
using testing_support::Signal;
using testing_support::Thread;

class StreamTest : public ::testing::Test {
protected:
  std::optional<rt::Error> write(std::string_view text) {
    return stream.write(bytes_of(text));
  }

  FakeSink fake;
  std::array<std::byte, 1024> storage{};
  rt::Stream stream{fake.sink(), storage};
};

TEST_F(StreamTest, FlushAndUnbufferFlushesAndLaterWritesGoStraightThrough) {
  ASSERT_EQ(write("no line feed yet"), std::nullopt);
  EXPECT_TRUE(fake.offered.empty());
  stream.flush_and_unbuffer();
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"no line feed yet"}));
  ASSERT_EQ(write("x"), std::nullopt);
  EXPECT_EQ(fake.offered.back(), "x");
}

TEST_F(StreamTest, AStreamNeverWrittenIsCreatedUnbufferedWithoutWriting) {
  stream.flush_and_unbuffer();
  EXPECT_TRUE(fake.offered.empty());
  ASSERT_EQ(write("x"), std::nullopt);
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"x"}));
}

TEST_F(StreamTest, FlushAndUnbufferIgnoresAFailedFlush) {
  fake.answer(0, FakeSink::fail(rt::Error::os(28)));
  ASSERT_EQ(write("lost"), std::nullopt);
  stream.flush_and_unbuffer();
  ASSERT_EQ(write("y"), std::nullopt);
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"lost", "y"}));
}

TEST_F(StreamTest, FlushAndUnbufferLeavesTheStreamAloneWhileAnotherThreadHoldsIt) {
  ASSERT_EQ(write("buffered"), std::nullopt);
  Signal inside;
  Signal release;
  bool first = true;
  fake.during_write = [&] {
    if (!std::exchange(first, false))
      return;
    inside.set();
    release.wait();
  };
  // Holds the lock while its write waits inside the sink.
  Thread holder([&] { (void)write(" and a line\n"); });
  inside.wait();

  // On a thread of its own, so that a clean-up that waits fails the test
  // instead of hanging it.
  Thread clean_up([&] { stream.flush_and_unbuffer(); });
  const bool returned = clean_up.join_for(std::chrono::seconds(5));
  release.set();
  holder.join();
  clean_up.join();
  ASSERT_TRUE(returned) << "the clean-up waited for the stream's holder";

  EXPECT_EQ(fake.offered, (std::vector<std::string>{"buffered and a line\n"}));
  ASSERT_EQ(write("still buffered"), std::nullopt);
  EXPECT_EQ(fake.offered.size(), 1U) << "the stream kept its buffer";
}

TEST_F(StreamTest, FlushAndUnbufferFromInsideTheBuffersOwnWriteDoesNotWriteItAgain) {
  ASSERT_EQ(write("half"), std::nullopt);
  fake.answer(0, FakeSink::accept(2));
  bool first = true;
  fake.during_write = [&] {
    if (std::exchange(first, false))
      stream.flush_and_unbuffer(); // same thread: the re-entrant lock lets it in
  };
  ASSERT_EQ(write(" a line\n"), std::nullopt);
  // The write under way finishes what it started, and nothing goes twice.
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"half a line\n", "lf a line\n"}));
  EXPECT_EQ(fake.accepted, "half a line\n");
  ASSERT_EQ(write("z"), std::nullopt);
  EXPECT_EQ(fake.offered.back(), "z") << "unbuffered from then on";
}

TEST_F(StreamTest, AWriteFromInsideTheStreamsOwnWriteIsRefusedAndNothingGoesTwice) {
  ASSERT_EQ(write("abc"), std::nullopt);
  std::optional<rt::Error> nested = std::nullopt;
  bool first = true;
  fake.during_write = [&] {
    if (std::exchange(first, false))
      nested = write("x"); // same thread: the lock lets it in, the writer must not
  };
  ASSERT_EQ(write("def\n"), std::nullopt);
  EXPECT_EQ(nested, rt::Error::reentrant_write());
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"abcdef\n"}));
  EXPECT_EQ(fake.accepted, "abcdef\n");
  // The refusal left the stream as it was: the next write is whole and once.
  ASSERT_EQ(write("ghi\n"), std::nullopt);
  EXPECT_EQ(fake.accepted, "abcdef\nghi\n");
}

// A write that arrives from the sink while the clean-up flushes the buffer:
// refused, whether the flush takes the buffer at once or in pieces.
struct WriteNestedInCleanUp {
  const char* name;
  std::optional<std::size_t> flush_takes_at_first;
  std::string_view nested;
  std::vector<std::string> offered;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo( // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
    const WriteNestedInCleanUp& c, std::ostream* out) {
  *out << c.name;
}

class StreamCleanUpTest : public StreamTest,
                          public ::testing::WithParamInterface<WriteNestedInCleanUp> {};

TEST_P(StreamCleanUpTest,
       AWriteFromInsideTheCleanUpsFlushIsRefusedAndNothingGoesTwiceOrIsLost) {
  const auto& param = GetParam();
  ASSERT_EQ(write("abc\ndef"), std::nullopt);
  ASSERT_EQ(fake.offered, (std::vector<std::string>{"abc\n"}));
  if (param.flush_takes_at_first)
    fake.answer(1, FakeSink::accept(*param.flush_takes_at_first));
  std::optional<rt::Error> nested = std::nullopt;
  bool first = true;
  fake.during_write = [&] {
    if (std::exchange(first, false))
      nested = write(param.nested);
  };
  stream.flush_and_unbuffer();
  EXPECT_EQ(nested, rt::Error::reentrant_write());
  EXPECT_EQ(fake.offered, param.offered);
  EXPECT_EQ(fake.accepted, "abc\ndef");
  ASSERT_EQ(write("ghi\n"), std::nullopt);
  EXPECT_EQ(fake.accepted, "abc\ndefghi\n")
      << "unbuffered, and no trace of the refused write";
}

INSTANTIATE_TEST_SUITE_P(
    Nested, StreamCleanUpTest,
    ::testing::Values(WriteNestedInCleanUp{.name = "AWholeLine",
                                           .nested = "X\n",
                                           .offered = {"abc\n", "def"}},
                      WriteNestedInCleanUp{.name = "DuringAPartialFlush",
                                           .flush_takes_at_first = 1,
                                           .nested = "X",
                                           .offered = {"abc\n", "def", "ef"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
