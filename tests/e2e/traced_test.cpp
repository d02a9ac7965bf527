// The native program's system calls, watched and tampered with by strace:
// faults injected into its real write(2).
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/e2e/launch.h"

namespace e2e {
namespace {

// Runs the program under strace with `options`, keeping the trace.
class Traced : public ::testing::Test {
protected:
  void SetUp() override {
    trace_path_ = P_tmpdir "/hello-trace-XXXXXX"; // NOLINT: the system's macro
    const int fd = mkstemp(trace_path_.data());
    ASSERT_GE(fd, 0);
    close(fd);
  }

  void TearDown() override { unlink(trace_path_.c_str()); }

  Outcome run_traced(std::vector<std::string> options,
                     Connection out = Connection::FILE) {
    std::vector<std::string> wrapper = {"strace", "-qq", "-o", trace_path_};
    wrapper.insert(wrapper.end(), options.begin(), options.end());
    // A sanitized build's leak checker refuses to run under a tracer.
    return run(
        {.out = out, .wrapper = wrapper, .environment = {"ASAN_OPTIONS=detect_leaks=0"}});
  }

  // The trace's lines that are system calls on `name`.
  std::vector<std::string> calls(const std::string& name) const {
    std::ifstream in(trace_path_);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(name + "("))
        found.push_back(line);
    }
    return found;
  }

  std::string trace_path_;
};

TEST_F(Traced, GreetsInOneWriteOf13BytesWithoutProbingStandardOutput) {
  const Outcome outcome = run_traced({});
  EXPECT_EQ(outcome.out, GREETING);
  EXPECT_EQ(outcome.exit_status, 0);
  const auto writes = calls("write");
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_TRUE(std::regex_match(writes[0],
                               std::regex(R"(write\(1, "Hello World!\\n", 13\) += 13)")))
      << writes[0];
  // Nothing asks what standard output is before writing to it.
  for (const char* probe : {"fstat(1", "newfstatat(1", "ioctl(1", "fcntl(1", "lseek(1"}) {
    std::ifstream trace(trace_path_);
    for (std::string line; std::getline(trace, line);)
      EXPECT_NE(line.rfind(probe, 0), 0U) << line;
  }
}

TEST_F(Traced, TriesAFullNonBlockingPipeOnceThenReports) {
  const Outcome outcome = run_traced({"-e", "trace=write"}, Connection::FULL_PIPE);
  EXPECT_EQ(outcome.exit_status, 101);
  std::vector<std::string> to_standard_output;
  for (const std::string& write : calls("write")) {
    if (write.starts_with("write(1,"))
      to_standard_output.push_back(write);
  }
  // Not retried, not even a bounded number of times.
  ASSERT_EQ(to_standard_output.size(), 1U) << "writes to standard output";
  EXPECT_TRUE(std::regex_match(
      to_standard_output[0],
      std::regex(R"(write\(1, "Hello World!\\n", 13\) += -1 EAGAIN .*)")))
      << to_standard_output[0];
}

struct InjectedFault {
  const char* name;
  const char* injection;
  int status;
  std::string out;
  std::string report; // empty: nothing on standard error
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo( // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
    const InjectedFault& fault, std::ostream* out) {
  *out << fault.name;
}

class InjectedFaults : public Traced,
                       public ::testing::WithParamInterface<InjectedFault> {};

TEST_P(InjectedFaults, EndAsExpected) {
  const InjectedFault& fault = GetParam();
  const Outcome outcome = run_traced({"-e", "trace=write", "-e", fault.injection});
  EXPECT_FALSE(outcome.signal);
  EXPECT_EQ(outcome.exit_status, fault.status);
  EXPECT_EQ(outcome.out, fault.out);
  if (fault.report.empty()) {
    EXPECT_EQ(outcome.err, "");
  } else {
    const std::regex whole_line("thread 'main' panicked at 'failed printing to stdout: " +
                                fault.report + "', src/main\\.cpp:[0-9]+:[0-9]+\n");
    EXPECT_TRUE(std::regex_match(outcome.err, whole_line)) << outcome.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Write, InjectedFaults,
    ::testing::Values(
        // An I/O error is reported with the system's own text.
        InjectedFault{"IoError", "inject=write:error=EIO:when=1", 101, "",
                      "Input/output error \\(os error 5\\)"},
        // A write that takes nothing would spin for ever if retried.
        InjectedFault{"WriteOfNothing", "inject=write:retval=0:when=1", 101, "",
                      "failed to write whole buffer"},
        // An interrupted write is no failure: it is made again, whole.
        InjectedFault{"Interrupted", "inject=write:error=EINTR:when=1", 0,
                      std::string(GREETING), ""},
        InjectedFault{"InterruptedThrice", "inject=write:error=EINTR:when=1..3", 0,
                      std::string(GREETING), ""},
        // The first 5 bytes "taken" but dropped by strace: the rest follows.
        InjectedFault{"PartialWrite", "inject=write:retval=5:when=1", 0,
                      std::string(GREETING.substr(5)), ""},
        // Standard output reported missing: the greeting is dropped quietly.
        InjectedFault{"NoStandardOutput", "inject=write:error=EBADF:when=1", 0, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace e2e
