// The Windows executable on a console, as the emulator offers one on a
// pseudo-terminal; its calls into the system seen through the relay trace.
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "tests/e2e/launch.h"

namespace e2e {
namespace {

// The image base of a 64-bit executable: relay lines whose return address
// lies in our code are our own calls, not the emulator's helpers'.
constexpr std::string_view OUR_CODE = " ret=1400";

TEST(Console, GreetingIsOneWriteConsoleWCallOf13Units) {
  const Outcome outcome =
      run({.out = Connection::TERMINAL, .environment = {"WINEDEBUG=+relay"}});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, EMULATED_TERMINAL_GREETING);

  int console_writes = 0;
  int file_writes = 0;
  std::istringstream trace(outcome.err);
  for (std::string line; std::getline(trace, line);) {
    if (line.find(OUR_CODE) == std::string::npos)
      continue;
    if (line.find("Call KERNEL32.WriteConsoleW(") != std::string::npos) {
      ++console_writes;
      // Handle, buffer, then the count of UTF-16 units in hexadecimal.
      EXPECT_NE(line.find(",0000000d,"), std::string::npos) << line;
    }
    if (line.find("Call ntdll.NtWriteFile(") != std::string::npos)
      ++file_writes;
  }
  EXPECT_EQ(console_writes, 1);
  EXPECT_EQ(file_writes, 0);
}

} // namespace
} // namespace e2e
