#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "runtime/failure.h"
#include "runtime/start.h"
#include "runtime/thread.h"

namespace {

TEST(FailPrinting, WritesOneReportLineThenThrows) {
  rt::name_current_thread("main");
  const auto location = std::source_location::current();
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(rt::fail_printing("stdout", rt::Error::os(EPIPE), location), rt::Failure);
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(report, "thread 'main' panicked at 'failed printing to stdout: Broken pipe "
                    "(os error 32)', " +
                        std::string(location.file_name()) + ":" +
                        std::to_string(location.line()) + ":" +
                        std::to_string(location.column()) + "\n");
}

TEST(FailPrinting, AnUnnamedThreadIsReportedAsSuch) {
  std::string report;
  std::thread other([&] {
    ::testing::internal::CaptureStderr();
    try {
      rt::fail_printing("stdout", rt::Error::write_zero(),
                        std::source_location::current());
    } catch (const rt::Failure&) { // NOLINT(bugprone-empty-catch): expected, and reported
    }
    report = ::testing::internal::GetCapturedStderr();
  });
  other.join();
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
  EXPECT_THROW(rt::fail_printing("stdout", rt::Error::write_zero(),
                                 std::source_location::current()),
               rt::Failure);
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

TEST(Start, TurnsTheBodysOutcomeIntoTheExitStatus) {
  EXPECT_EQ(rt::start([] {}, 0, nullptr), rt::EXIT_STATUS_OK);
  ::testing::internal::CaptureStderr();
  const auto failing = [] {
    rt::fail_printing("stdout", rt::Error::os(EIO), std::source_location::current());
  };
  EXPECT_EQ(rt::start(failing, 0, nullptr), rt::EXIT_STATUS_FAILURE);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("thread 'main' panicked at"),
            std::string::npos);
}

TEST(FailAllocationDeathTest, WritesTheSizeAndEndsAtOnce) {
  EXPECT_EXIT(rt::fail_allocation(1024), ::testing::KilledBySignal(SIGABRT),
              "^memory allocation of 1024 bytes failed\n$");
}

} // namespace
