#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

#include "runtime/stream.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;
using testing_support::FakeSink;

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
  std::promise<void> inside;
  std::promise<void> release;
  auto released = release.get_future().share();
  bool first = true;
  fake.during_write = [&] {
    if (!std::exchange(first, false))
      return;
    inside.set_value();
    released.wait();
  };
  // Holds the lock while its write waits inside the sink.
  std::thread holder([&] { (void)write(" and a line\n"); });
  inside.get_future().wait();

  // On a thread of its own, so that a clean-up that waits fails the test
  // instead of hanging it.
  auto clean_up = std::async(std::launch::async, [&] { stream.flush_and_unbuffer(); });
  const bool returned =
      clean_up.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  holder.join();
  clean_up.wait();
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

} // namespace
