// What the conformance test prints of its cases, for the person who runs
// it: a line a case, passed, FAILED, skipped or not run (the system refused
// what it needs), the reasons below it, and below a failure what the
// program wrote to its standard error in the run before, or why that was
// lost; then a line that sums them up.
// GoogleTest's own printer is replaced by it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace conformance {

void report_cases_in_lines();

// Runs a case's body. What the case makes for itself (a file, a pipe),
// refused by the system (testing_support::CannotSetUp), ends it as not run
// here, with the reason: the test's trouble, not a failure of the program.
void run_case(const std::function<void()>& body);

// Why the first case not run here could not be set up; nothing if every
// case could.
std::optional<std::string> why_cases_could_not_run();

} // namespace conformance
