// The program as a whole, started for real: native, or the Windows executable
// under an emulator. The expectations hold for both.
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/launch.h"

namespace e2e {
namespace {

// Error numbers differ between the platforms; the report's shape does not.
struct PlatformErrors {
  int broken_pipe;
  int disk_full;
};

PlatformErrors platform_errors() {
  // Under the emulator a Unix pipe without a reader is "pipe not connected".
  return is_emulated() ? PlatformErrors{233, 112} : PlatformErrors{32, 28};
}

// The whole report line of a failed greeting, naming the error number.
std::regex report_pattern(int os_error) {
  return std::regex(
      "thread 'main' panicked at 'failed printing to stdout: [^\n]*\\S \\(os error " +
      std::to_string(os_error) + "\\)', src/main\\.cpp:[0-9]+:[0-9]+\n");
}

void expect_clean_exit(const Outcome& outcome, int status) {
  EXPECT_FALSE(outcome.signal) << "ended by signal " << outcome.signal.value_or(0);
  EXPECT_EQ(outcome.exit_status, status);
}

TEST(Program, WritesExactlyTheGreetingToAFile) {
  const Outcome outcome = run({});
  EXPECT_EQ(outcome.out, GREETING);
  EXPECT_EQ(outcome.out.size(), 13U) << "no carriage return, no NUL";
  EXPECT_EQ(outcome.err, "");
  expect_clean_exit(outcome, 0);
}

TEST(Program, WritesExactlyTheGreetingIntoAPipe) {
  // Read after the end, or only once the program had to wait for room: a
  // full pipe that blocks is no failure, the write waits for the reader.
  for (const Connection out : {Connection::PIPE, Connection::LATE_PIPE}) {
    SCOPED_TRACE(name_of(out));
    const Outcome outcome = run({.out = out});
    EXPECT_EQ(outcome.out, GREETING);
    EXPECT_EQ(outcome.err, "");
    expect_clean_exit(outcome, 0);
  }
}

TEST(Program, IgnoresItsArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"-v", "--version", "-h"},
      {""},
      {"{}", "%s%n%x", "\\", "'\"", "a b c"},
      {"\n", "\t", "\r\n"},
      {"h\xC3\xA9llo", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"},
      {"\xFF\xFE not UTF-8"},
      {std::string(20000, 'x')},
      std::vector<std::string>(500, "arg"),
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.front().substr(0, 20) + " (" +
                 std::to_string(arguments.size()) + ")");
    const Outcome outcome = run({.arguments = arguments});
    EXPECT_EQ(outcome.out, GREETING);
    EXPECT_EQ(outcome.err, "");
    expect_clean_exit(outcome, 0);
  }
}

TEST(Program, WithoutStandardOutputWritesNothingAndSucceeds) {
  const Outcome outcome = run({.out = Connection::CLOSED});
  EXPECT_EQ(outcome.err, "");
  expect_clean_exit(outcome, 0);
}

TEST(Program, ReportsABrokenPipeInsteadOfDyingOfIt) {
  const Outcome outcome = run({.out = Connection::BROKEN_PIPE});
  expect_clean_exit(outcome, 101);
  EXPECT_TRUE(
      std::regex_match(outcome.err, report_pattern(platform_errors().broken_pipe)))
      << outcome.err;
}

TEST(Program, ReportsAFullDisk) {
  const Outcome outcome = run({.out = Connection::FULL_DEVICE});
  expect_clean_exit(outcome, 101);
  EXPECT_TRUE(std::regex_match(outcome.err, report_pattern(platform_errors().disk_full)))
      << outcome.err;
  if (!is_emulated()) {
    EXPECT_NE(outcome.err.find(": No space left on device (os error 28)'"),
              std::string::npos);
  }
}

TEST(Program, ReportsAFullNonBlockingPipeAtOnce) {
  if (is_emulated()) {
    GTEST_SKIP() << "the emulator holds a write to a full non-blocking descriptor until "
                    "there is room; the conformance test gives the program a full "
                    "non-blocking pipe of the system's own";
  }
  // Retried, the write would spin for ever: run's time limit ends that.
  const Outcome outcome = run({.out = Connection::FULL_PIPE});
  expect_clean_exit(outcome, 101);
  EXPECT_EQ(outcome.out, "") << "the pipe holds only what it held before";
  EXPECT_TRUE(std::regex_match(outcome.err, report_pattern(11))) << outcome.err;
  EXPECT_NE(outcome.err.find(": Resource temporarily unavailable (os error 11)'"),
            std::string::npos);
}

TEST(Program, ReportsAStandardOutputOpenButNotForWriting) {
  if (is_emulated()) {
    GTEST_SKIP() << "the emulator gives such a descriptor's handle the error of no "
                    "handle at all; the conformance test gives the program a handle "
                    "without write access instead";
  }
  // There is a standard output, so this is no missing one: the greeting is
  // lost, and that is told (EBADF).
  for (const Connection out : {Connection::READ_ONLY, Connection::NO_ACCESS}) {
    SCOPED_TRACE(out == Connection::READ_ONLY ? "open for reading only"
                                              : "open for neither reading nor writing");
    const Outcome outcome = run({.out = out});
    expect_clean_exit(outcome, 101);
    EXPECT_TRUE(std::regex_match(outcome.err, report_pattern(9))) << outcome.err;
    EXPECT_NE(outcome.err.find(": Bad file descriptor (os error 9)'"), std::string::npos);
  }
}

TEST(Program, ReportsAWriteThatFailsAfterPartOfTheLineWasTaken) {
  if (is_emulated())
    GTEST_SKIP() << "a file size limit is the POSIX platform's own";
  // A file may grow to 5 bytes: the system takes "Hello", then the rest of
  // the line fails with EFBIG, and by default SIGXFSZ would end the program.
  // The report goes to a terminal, which no such limit applies to, and
  // whose line discipline ends the line with CR LF.
  const Outcome outcome =
      run({.err = Connection::TERMINAL, .wrapper = {"prlimit", "--fsize=5", "--"}});
  expect_clean_exit(outcome, 101);
  EXPECT_EQ(outcome.out, "Hello") << "what the system took stays";
  const std::string report = std::regex_replace(outcome.err, std::regex("\r\n$"), "\n");
  EXPECT_TRUE(std::regex_match(report, report_pattern(27))) << outcome.err;
}

TEST(Program, FailsWithStatus101EvenWhenStandardErrorIsUnusableToo) {
  struct Case {
    Connection out;
    Connection err;
  };
  std::vector<Case> cases = {
      {Connection::FULL_DEVICE, Connection::CLOSED},
      {Connection::FULL_DEVICE, Connection::FULL_DEVICE},
      {Connection::BROKEN_PIPE, Connection::BROKEN_PIPE},
  };
  // The emulator holds such writes (see ReportsAFullNonBlockingPipeAtOnce).
  if (!is_emulated())
    cases.push_back({Connection::FULL_PIPE, Connection::FULL_PIPE});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.out)) + ", standard error " +
                 std::string(name_of(c.err)));
    expect_clean_exit(run({.out = c.out, .err = c.err}), 101);
  }
}

TEST(Program, ShowsTheGreetingOnATerminal) {
  const Outcome outcome = run({.out = Connection::TERMINAL});
  expect_clean_exit(outcome, 0);
  if (is_emulated()) {
    EXPECT_EQ(outcome.out, EMULATED_TERMINAL_GREETING);
  } else {
    // The terminal's line discipline turns the line feed into CR LF.
    EXPECT_EQ(outcome.out, "Hello World!\r\n");
  }
  EXPECT_EQ(outcome.err, "");
}

} // namespace
} // namespace e2e
