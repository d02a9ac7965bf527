// What the conformance test prints of its cases, for the person who runs
// it: a line a case, passed, FAILED or skipped, the reasons of a failure
// below it, then a line that sums them up. GoogleTest's own printer is
// replaced by it.
#pragma once

namespace conformance {

void report_cases_in_lines();

} // namespace conformance
