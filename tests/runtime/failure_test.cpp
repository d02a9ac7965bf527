#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <source_location>
#include <string>
#include <thread>

#include "runtime/barrier.h"
#include "runtime/failure.h"
#include "runtime/start.h"
#include "runtime/thread.h"

namespace {

// The failing bodies below are plain functions, as the start routine's is;
// each fails where it says.
std::source_location failed_at;
bool went_on = false;

void fails_with_broken_pipe() {
  failed_at = std::source_location::current();
  rt::fail_printing("stdout", rt::Error::os(EPIPE), failed_at);
}

void fails_writing_nothing() {
  rt::fail_printing("stdout", rt::Error::write_zero(), std::source_location::current());
}

void fails_as_refused_reentrant_write() {
  rt::fail_printing("stdout", rt::Error::reentrant_write(),
                    std::source_location::current());
}

void fails_then_would_go_on() {
  went_on = false;
  rt::fail_printing("stdout", rt::Error::os(EIO), std::source_location::current());
  went_on = true; // never: a failed print does not return
}

TEST(FailPrinting, WritesOneReportLineThenReturnsToTheBarrier) {
  rt::name_current_thread("main");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(rt::call_inside_barrier(fails_with_broken_pipe));
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, "thread 'main' panicked at 'failed printing to stdout: Broken pipe "
                    "(os error 32)', " +
                        std::string(failed_at.file_name()) + ":" +
                        std::to_string(failed_at.line()) + ":" +
                        std::to_string(failed_at.column()) + "\n");
}

TEST(FailPrinting, AnUnnamedThreadIsReportedAsSuch) {
  std::string report;
  bool returned = true;
  std::thread other([&] {
    ::testing::internal::CaptureStderr();
    returned = rt::call_inside_barrier(fails_writing_nothing);
    report = ::testing::internal::GetCapturedStderr();
  });
  other.join();
  EXPECT_FALSE(returned);
  EXPECT_EQ(report.rfind("thread '<unnamed>' panicked at 'failed printing to stdout: "
                         "failed to write whole buffer', ",
                         0),
            0U)
      << report;
}

TEST(FailPrinting, AReportTooLongIsCutBetweenCharactersAndStillEndsItsLine) {
  // A name of 3000 bytes, two to a character, fills the report's storage.
  std::string long_name;
  for (int i = 0; i < 1500; ++i)
    long_name += "\xC3\xA9";
  rt::name_current_thread(long_name.c_str());
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(rt::call_inside_barrier(fails_writing_nothing));
  const std::string report = ::testing::internal::GetCapturedStderr();
  rt::name_current_thread("main");

  ASSERT_TRUE(report.starts_with("thread '")) << report.substr(0, 40);
  ASSERT_TRUE(report.ends_with("\n"));
  EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line";
  const std::string cut_name = report.substr(8, report.size() - 9);
  EXPECT_GT(cut_name.size(), 1000U);
  EXPECT_EQ(cut_name, long_name.substr(0, cut_name.size()));
  EXPECT_EQ(cut_name.size() % 2, 0U) << "whole characters only";
}

// Where no barrier can take the failure, the report is still written, and
// then the process ends at once (abort() here: no clean-up, no status).
TEST(FailPrintingDeathTest, OutsideTheBarrierItEndsTheProcessAfterTheReport) {
  EXPECT_EXIT(fails_writing_nothing(), ::testing::KilledBySignal(SIGABRT),
              "^thread '[^']*' panicked at 'failed printing to stdout: failed to write "
              "whole buffer', [^\n]*\n$");
}

TEST(FailPrintingDeathTest, ARefusedReentrantWriteEndsTheProcessEvenInsideTheBarrier) {
  // The stream's own write, up the stack, holds its lock: the barrier is not
  // left for, which would skip that write's release of it.
  EXPECT_EXIT((void)rt::call_inside_barrier(fails_as_refused_reentrant_write),
              ::testing::KilledBySignal(SIGABRT),
              "^thread '[^']*' panicked at 'failed printing to stdout: a write to the "
              "stream was already under way', [^\n]*\n$");
}

TEST(Start, TurnsTheBodysOutcomeIntoTheExitStatus) {
  EXPECT_EQ(rt::start([] {}, 0, nullptr), rt::EXIT_STATUS_OK);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(rt::start(fails_then_would_go_on, 0, nullptr), rt::EXIT_STATUS_FAILURE);
  EXPECT_FALSE(went_on);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("thread 'main' panicked at"),
            std::string::npos);
  // The barrier is free again for the next start.
  EXPECT_EQ(rt::start([] {}, 0, nullptr), rt::EXIT_STATUS_OK);
}

} // namespace
