/*
 * Runs rt::write_all against a fake sink with scripted answers, and checks the result it returns
 * together with the calls it made to get there.
 */
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/sink.h"
#include "tests/support/fake_sink.h"

namespace {

using testing_support::bytes_of;
using testing_support::FakeSink;

TEST(WriteAll, WritesUntilEverythingIsTakenOrSomethingStopsIt) {
  struct Case {
    const char* name;
    std::string text;
    // What the sink answers to each numbered call; unscripted calls take all.
    std::vector<std::pair<std::size_t, FakeSink::Answer>> answers;
    // Counts what the sink took before the end, on failure too: 2 of the 5 bytes of "Hello" when
    // the second call fails.
    std::size_t written;
    std::optional<rt::Error> error;
    // The bytes offered by each call, and all that the sink took.
    std::vector<std::string> offered;
    std::string accepted;
  };
  // The write_zero case scripts a third answer that must stay unused: a retry after the empty
  // write would show as a third entry in offered.
  const Case cases[] = {
      {"the sink takes everything at once",
       "Hello World!\n",
       {},
       13,
       std::nullopt,
       {"Hello World!\n"},
       "Hello World!\n"},
      {"after partial writes it goes on from where the sink stopped",
       "Hello World!\n",
       {{0, FakeSink::accept(5)}, {1, FakeSink::accept(1)}},
       13,
       std::nullopt,
       {"Hello World!\n", " World!\n", "World!\n"},
       "Hello World!\n"},
      // No retry after a write that took nothing: it would never end.
      {"a write that takes nothing ends it with write_zero",
       "Hello",
       {{0, FakeSink::accept(3)}, {1, FakeSink::accept(0)}, {2, FakeSink::accept(0)}},
       3,
       rt::Error::write_zero(),
       {"Hello", "lo"},
       "Hel"},
      {"the first error stops it and is returned",
       "Hello",
       {{0, FakeSink::accept(2)}, {1, FakeSink::fail(rt::Error::os(32))}},
       2,
       rt::Error::os(32),
       {"Hello", "llo"},
       "He"},
      {"nothing to write makes no write", "", {}, 0, std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    // Names the case in failure messages; as the checks below do not stop the test, the cases
    // after a failed one still run.
    SCOPED_TRACE(c.name);
    // A new sink for each case, so that call numbers start from 0 and no bytes recorded earlier
    // carry over.
    FakeSink fake;
    for (const auto& [call, answer] : c.answers)
      fake.answer(call, answer);
    const auto result = rt::write_all(fake.sink(), bytes_of(c.text));
    EXPECT_EQ(result.written, c.written);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(fake.offered, c.offered);
    EXPECT_EQ(fake.accepted, c.accepted);
  }
}

} // namespace
