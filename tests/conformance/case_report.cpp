// The conformance test's lines, a case each.
#include "tests/conformance/case_report.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

#include "tests/conformance/text_output.h"

namespace conformance {

namespace {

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
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return result;
}

class CaseLines : public ::testing::EmptyTestEventListener {
public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed() || result.skipped())
      reasons_ += indented(result.message());
  }

  void OnTestEnd(const ::testing::TestInfo& test) override {
    const ::testing::TestResult& result = *test.result();
    std::string_view verdict = "passed   ";
    if (result.Failed())
      verdict = "FAILED   ";
    else if (result.Skipped())
      verdict = "skipped  ";
    print(std::string(verdict) + test.name() + "\n" + reasons_);
    reasons_.clear();
  }

  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    const std::string of_all =
        " of " + std::to_string(unit.test_to_run_count()) + " cases ";
    if (unit.failed_test_count() > 0) {
      print(std::to_string(unit.failed_test_count()) + of_all + "FAILED.\n");
    } else if (unit.skipped_test_count() > 0) {
      print(std::to_string(unit.successful_test_count()) + of_all + "passed, " +
            std::to_string(unit.skipped_test_count()) + " skipped, none failed.\n");
    } else {
      print(std::to_string(unit.successful_test_count()) + of_all + "passed.\n");
    }
  }

private:
  std::string reasons_;
};

} // namespace

void report_cases_in_lines() {
  ::testing::TestEventListeners& listeners =
      ::testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(
      std::make_unique<CaseLines>().release()); // GoogleTest owns it from here
}

} // namespace conformance
