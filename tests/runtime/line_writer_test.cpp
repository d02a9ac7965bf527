/*
 * Drives an rt::LineWriter over a fake sink and checks both sides of it: the bytes offered in each
 * sink call and the bytes left waiting in the buffer. Text up to the last line feed goes out, and
 * the tail after it waits, unless it is too large for the buffer. The parameterized cases use a
 * sink that takes everything. The tests after them script partial, empty and failed answers by
 * call number, to show which bytes remain and that none goes out twice.
 */
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "runtime/line_writer.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;
using testing_support::FakeSink;

// Built from pointer and length, since the bytes carry no terminating null.
std::string text_of(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A writer with a small buffer over a fake sink.
class LineWriterTest : public ::testing::Test {
protected:
  // Small enough for the cases to reach its edge: 3 + 13 bytes just fit, while 10 + 8 do not.
  static constexpr std::size_t CAPACITY = 16;

  std::optional<rt::Error> write(std::string_view text) {
    return writer.write(bytes_of(text));
  }
  std::string buffered() const { return text_of(writer.buffered()); }

  FakeSink fake;
  std::array<std::byte, CAPACITY> storage{};
  // Declared after the sink and the storage it is built on: members are constructed in this order
  // and destroyed in reverse.
  rt::LineWriter writer{fake.sink(), storage};
};

// Each case: writes made one after another, then the sink calls expected
// and what is left in the buffer.
struct BufferingCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> writes;
  // One entry per sink call, so text sent in two pieces instead of one fails the case.
  std::vector<std::string> offered;
  std::string buffered;
};

void PrintTo( // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
    const BufferingCase& c, std::ostream* out) {
  *out << c.name;
}

class LineBuffering : public LineWriterTest,
                      public ::testing::WithParamInterface<BufferingCase> {};

TEST_P(LineBuffering, FollowsTheLastLineFeedRule) {
  for (const auto& text : GetParam().writes)
    ASSERT_EQ(write(text), std::nullopt);
  EXPECT_EQ(fake.offered, GetParam().offered);
  EXPECT_EQ(buffered(), GetParam().buffered);
}

// Whether a line joins the buffered text depends on their sum: 6 + 7 = 13 bytes fit in 16 and go
// out in one call, but 2 + 21 = 23 do not, so the buffer goes first and the line follows from the
// caller's bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineBuffering,
    ::testing::Values(
        BufferingCase{
            "WholeLineGoesStraightOut", {"Hello World!\n"}, {"Hello World!\n"}, ""},
        BufferingCase{"PartOfALineWaits", {"Hello"}, {}, "Hello"},
        BufferingCase{"LineJoinsWhatIsBufferedInOneWrite",
                      {"Hello ", "World!\n"},
                      {"Hello World!\n"},
                      ""},
        BufferingCase{"TextAfterTheLastLineFeedStays", {"a\nb\ncd"}, {"a\nb\n"}, "cd"},
        BufferingCase{
            "BufferedTailGoesOutWithTheNextLine", {"a\nb", "c\nd"}, {"a\n", "bc\n"}, "d"},
        BufferingCase{"TextThatFillsTheRestOfTheBufferStays",
                      {"abc", "0123456789abc"},
                      {},
                      "abc0123456789abc"},
        BufferingCase{"TextAsLargeAsTheBufferGoesStraightThrough",
                      {"0123456789abcdef"},
                      {"0123456789abcdef"},
                      ""},
        BufferingCase{"TextLargerThanTheBufferGoesStraightThrough",
                      {"0123456789abcdefg"},
                      {"0123456789abcdefg"},
                      ""},
        BufferingCase{"BufferedTextGoesFirstWhenTheNextDoesNotFit",
                      {"abc", "0123456789abcdef"},
                      {"abc", "0123456789abcdef"},
                      ""},
        BufferingCase{"BufferedTextGoesFirstThenNewTextIsBuffered",
                      {"0123456789", "abcdefgh"},
                      {"0123456789"},
                      "abcdefgh"},
        BufferingCase{"LongLinesWithBufferedTextAreFlushedBeforeGoingStraightThrough",
                      {"ab", "0123456789abcdefghij\n"},
                      {"ab", "0123456789abcdefghij\n"},
                      ""},
        BufferingCase{"EmptyWriteDoesNothing", {""}, {}, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LineWriterTest, PartialWritesOfTheBufferNeverRepeatBytes) {
  // The sink takes 3 of the 13 bytes, then 4, then the remaining 6, so each offer must start at
  // the first byte not yet taken.
  fake.answer(0, FakeSink::accept(3));
  fake.answer(1, FakeSink::accept(4));
  ASSERT_EQ(write("Hello "), std::nullopt);
  ASSERT_EQ(write("World!\n"), std::nullopt);
  EXPECT_EQ(fake.offered,
            (std::vector<std::string>{"Hello World!\n", "lo World!\n", "orld!\n"}));
  EXPECT_EQ(fake.accepted, "Hello World!\n");
  EXPECT_EQ(buffered(), "");
}

TEST_F(LineWriterTest, AFailedFlushKeepsWhatTheSinkDidNotTake) {
  fake.answer(0, FakeSink::accept(2));
  fake.answer(1, FakeSink::fail(rt::Error::os(5)));
  ASSERT_EQ(write("abc"), std::nullopt);
  // The error does not mean that the text was refused: "de\n" had joined the buffer before the
  // flush failed, and a caller that repeated the write would send it twice.
  EXPECT_EQ(write("de\n"), rt::Error::os(5));
  EXPECT_EQ(fake.accepted, "ab");
  EXPECT_EQ(buffered(), "cde\n");
  // Text that starts no new line first sends the line left over, which
  // must not stay behind it indefinitely.
  ASSERT_EQ(write("f"), std::nullopt);
  EXPECT_EQ(fake.accepted, "abcde\n");
  EXPECT_EQ(buffered(), "f");
}

TEST_F(LineWriterTest, AFlushThatTakesNothingEndsWithWriteZero) {
  fake.answer(0, FakeSink::accept(0));
  ASSERT_EQ(write("abc"), std::nullopt);
  EXPECT_EQ(writer.flush_buffer(), rt::Error::write_zero());
  EXPECT_EQ(buffered(), "abc");
}

// Unlike a line joined to buffered text, one that meets an empty buffer is offered directly, and
// is not kept for a later try when the sink fails.
TEST_F(LineWriterTest, ErrorOfAWholeLineLeavesTheBufferEmpty) {
  fake.answer(0, FakeSink::fail(rt::Error::os(32)));
  EXPECT_EQ(write("Hello World!\n"), rt::Error::os(32));
  EXPECT_EQ(buffered(), "");
}

TEST_F(LineWriterTest, AWriterThatDroppedItsBufferSendsEverythingAtOnce) {
  ASSERT_EQ(write("abc"), std::nullopt);
  writer.drop_buffer();
  EXPECT_EQ(writer.capacity(), 0U);
  EXPECT_EQ(buffered(), "") << "dropped, not flushed";
  // With a capacity of 0 even one byte is too large to wait. "f\ng" still splits after its line
  // feed, which makes two calls.
  ASSERT_EQ(write("de"), std::nullopt);
  ASSERT_EQ(write("f\ng"), std::nullopt);
  EXPECT_EQ(fake.offered, (std::vector<std::string>{"de", "f\n", "g"}));
}

} // namespace
