// The conformance test's lines, a case each.
#include "tests/conformance/case_report.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/conformance/launch.h"
#include "tests/conformance/text_output.h"
#include "tests/support/windows_handles.h"

namespace conformance {

namespace {

// Why the case under way could not be set up, if it could not.
std::optional<std::string> case_not_set_up;
// Why the first case not run could not be set up.
std::optional<std::string> first_not_set_up;

void print(std::string_view text) {
  write_text(Output::STANDARD_OUTPUT, text);
}

// Every line of `text`, indented under its case.
std::string indented(std::string_view text) {
  std::string result;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty())
      result.append("    ").append(line).append("\n");
    // The last line may lack a line feed. Then end is npos, and end + 1 would wrap to 0, remove
    // nothing and loop for ever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return result;
}

// What the program left on its standard error, for a case that failed.
std::string described(const StandardError& err) {
  if (!err.unread.empty())
    return "hello.exe's standard error was lost: " + err.unread + "\n";
  if (!err.refused.empty()) {
    return "hello.exe's standard error may be lost: " + err.refused + "\n" +
           (err.text.empty() ? "" : "what reached it:\n" + indented(err.text));
  }
  if (err.text.empty()) {
    return err.still_running
               ? "hello.exe, still running, has written nothing to its standard error\n"
               : "hello.exe wrote nothing to its standard error\n";
  }
  return (err.still_running ? "hello.exe's standard error, as it still runs:\n"
                            : "hello.exe's standard error:\n") +
         indented(err.text);
}

class CaseLines : public ::testing::EmptyTestEventListener {
public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed() || result.skipped())
      reasons_ += indented(result.message());
    // Once for each run: under the first failure after it.
    if (result.failed()) {
      if (const auto err = take_standard_error_of_latest_run())
        reasons_ += indented(described(*err));
    }
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    std::string_view verdict = "passed   ";
    if (result.Failed()) {
      verdict = "FAILED   ";
    } else if (case_not_set_up) {
      verdict = "not run  ";
      ++not_run_;
      if (!first_not_set_up)
        first_not_set_up = case_not_set_up;
    } else if (result.Skipped()) {
      verdict = "skipped  ";
    }
    case_not_set_up.reset();
    forget_latest_run();
    print(std::string(verdict) + test.name() + "\n" + reasons_);
    reasons_.clear();
  }

  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    const std::string of_all =
        " of " + std::to_string(unit.test_to_run_count()) + " cases ";
    const int failed = unit.failed_test_count();
    // GoogleTest counts the cases not run among the skipped: 5 skipped with 2 not run leaves 3.
    const int skipped = unit.skipped_test_count() - not_run_;
    // The count that decides the status first, then the others.
    std::string summary =
        failed > 0 ? std::to_string(failed) + of_all + "FAILED, " +
                         std::to_string(unit.successful_test_count()) + " passed"
                   : std::to_string(unit.successful_test_count()) + of_all + "passed";
    if (skipped > 0)
      summary += ", " + std::to_string(skipped) + " skipped";
    if (not_run_ > 0)
      summary += ", " + std::to_string(not_run_) + " could not run here";
    // Gives, for example, "3 of 5 cases passed, 1 skipped, 1 could not run here, none failed."
    if (failed == 0 && skipped + not_run_ > 0)
      summary += ", none failed";
    print(summary + ".\n");
  }

private:
  std::string reasons_;
  int not_run_ = 0;
};

} // namespace

void report_cases_in_lines() {
  ::testing::TestEventListeners& listeners =
      ::testing::UnitTest::GetInstance()->listeners();
  // Release gives up ownership of the printer along with detaching it, so it is deleted here.
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(
      std::make_unique<CaseLines>().release()); // GoogleTest owns it from here
}

// Other exceptions pass through to the caller. GTEST_SKIP returns from this function only, so
// whatever a test does after calling run_case still runs.
void run_case(const std::function<void()>& body) {
  try {
    body();
  } catch (const testing_support::CannotSetUp& refused) {
    // This record is what lets OnTestEnd tell the case from an ordinary skip.
    case_not_set_up = refused.what();
    GTEST_SKIP() << "it cannot be set up here: " << refused.what();
  }
}

// Empty until OnTestEnd has seen a case not run, so ask after the tests have run.
std::optional<std::string> why_cases_could_not_run() {
  return first_not_set_up;
}

} // namespace conformance
