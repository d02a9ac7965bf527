#include <gtest/gtest.h>

#include "runtime/sink.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;
using testing_support::FakeSink;

TEST(WriteAll, HandsEverythingOverInOneWriteWhenTheSinkTakesIt) {
  FakeSink fake;
  const auto result = rt::write_all(fake.sink(), bytes_of("Hello World!\n"));
  EXPECT_EQ(result.written, 13U);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"Hello World!\n"}));
}

TEST(WriteAll, ContinuesAfterPartialWritesFromWhereTheSinkStopped) {
  FakeSink fake;
  fake.answer(0, FakeSink::accept(5));
  fake.answer(1, FakeSink::accept(1));
  const auto result = rt::write_all(fake.sink(), bytes_of("Hello World!\n"));
  EXPECT_EQ(result.written, 13U);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(fake.offered,
            (std::vector<std::string>{"Hello World!\n", " World!\n", "World!\n"}));
  EXPECT_EQ(fake.accepted, "Hello World!\n");
}

TEST(WriteAll, AWriteThatTakesNothingEndsWithWriteZero) {
  FakeSink fake;
  fake.answer(1, FakeSink::accept(0));
  fake.answer(2, FakeSink::accept(0));
  fake.answer(0, FakeSink::accept(3));
  const auto result = rt::write_all(fake.sink(), bytes_of("Hello"));
  EXPECT_EQ(result.error, rt::Error::write_zero());
  EXPECT_EQ(result.written, 3U);
  EXPECT_EQ(fake.offered.size(), 2U) << "no retry after a write that took nothing";
}

TEST(WriteAll, StopsAtTheFirstErrorAndReturnsIt) {
  FakeSink fake;
  fake.answer(0, FakeSink::accept(2));
  fake.answer(1, FakeSink::fail(rt::Error::os(32)));
  const auto result = rt::write_all(fake.sink(), bytes_of("Hello"));
  EXPECT_EQ(result.error, rt::Error::os(32));
  EXPECT_EQ(result.written, 2U);
  EXPECT_EQ(fake.offered.size(), 2U);
  EXPECT_EQ(fake.accepted, "He");
}

TEST(WriteAll, MakesNoWriteForNothing) {
  FakeSink fake;
  const auto result = rt::write_all(fake.sink(), {});
  EXPECT_EQ(result.written, 0U);
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_TRUE(fake.offered.empty());
}

} // namespace
