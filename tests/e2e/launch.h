// Starts the program in the conditions a test asks for, and collects what it did.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// What the program writes: 13 bytes, no carriage return, no NUL.
inline constexpr std::string_view GREETING = "Hello World!\n";
// The greeting on a pseudo-terminal, as the emulator's console draws it:
// the cursor hidden while it draws, the line ended with CR LF, whose line
// feed the terminal's line discipline turns into CR LF again.
inline constexpr std::string_view EMULATED_TERMINAL_GREETING =
    "\x1b[?25lHello World!\r\r\n\x1b[?25h";

// What a standard stream of the program is connected to.
enum class Connection : std::uint8_t {
  FILE,        // a fresh regular file, read back afterwards
  CLOSED,      // no descriptor at all
  BROKEN_PIPE, // a pipe whose reading end was closed before the start
  FULL_DEVICE, // /dev/full: every write fails with ENOSPC
  TERMINAL,    // the slave side of a new pseudo-terminal
  READ_ONLY,   // a file opened for reading only
  NO_ACCESS,   // a file opened for neither reading nor writing (access mode 3)
  PIPE,        // a pipe, read after the end
  FULL_PIPE,   // a non-blocking pipe, full before the start: a write takes nothing
  LATE_PIPE,   // a pipe full before the start, read only once the program had to wait
};

// What the connection is, in a few words.
std::string_view name_of(Connection connection);

struct Launch {
  Connection out = Connection::FILE;
  Connection err = Connection::FILE;
  std::vector<std::string> arguments;
  // Runs in front of the program, e.g. strace and its options.
  std::vector<std::string> wrapper;
  // Extra NAME=value pairs for the environment.
  std::vector<std::string> environment;
};

struct Outcome {
  // What reached the file, terminal or pipe (after what the pipe held before
  // the start); empty otherwise.
  std::string out;
  std::string err;
  std::optional<int> exit_status;
  std::optional<int> signal;
};

// Names the program under test, and the emulator that runs it if any.
void set_program(std::string program, std::string emulator);

// The command that starts the program under test.
std::vector<std::string> program_command();

// True when the program is the Windows executable, run through an emulator.
bool is_emulated();

// Starts the program and waits for its end: throws, naming the launch, if it
// has not ended within 10 seconds (then it is killed), so
// that a program that waits or retries for ever fails its test, long before
// the test runner's own limit.
Outcome run(const Launch& launch);

} // namespace e2e
