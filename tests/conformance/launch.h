// Starts the program under test the way Windows starts programs: with
// CreateProcessW and the standard handles a test makes, as a parent does,
// and keeps its standard error for a case that fails.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include "tests/support/windows_handles.h"

namespace conformance {

using testing_support::Handle;

// The program under test, as a path.
void set_program(std::wstring path);

// The standard handles the program is given, exactly as they are: real
// handles are made inheritable, null and INVALID_HANDLE_VALUE are passed on.
struct StdHandles {
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

// Starts the program with `handles` and `arguments`, quoted by the Windows
// rules; returns its process handle. Throws if the system will not start it:
// CannotSetUp where it refuses each try with its own internal error, which
// says nothing of the program, and otherwise the system's error.
// The process and its standard error are kept until the next start, for
// take_standard_error_of_latest_run().
Handle start(StdHandles handles, const std::vector<std::wstring>& arguments = {});

// The command line that start() hands to the system for `arguments`.
std::wstring command_line(const std::vector<std::wstring>& arguments);

// What the system's own parser makes of a command line, after the program's
// name: how a test checks its own quoting.
std::vector<std::wstring> parse_command_line(const std::wstring& line);

// More than the greeting or a report needs: a page, and a disk's usual cluster.
constexpr DWORD PROOF_BYTES = 4096;

// A new, empty file in the temporary folder for one of the program's
// handles, opened with CreateFileW's `flags` and deleted when closed, which
// has first taken PROOF_BYTES, given them back and dropped them again: on a
// full disk, the file is made but takes nothing. Throws CannotSetUp where
// the system refuses any of that.
Handle create_proven_temporary_file(DWORD flags = 0);

// What the program started last left on its standard error.
struct StandardError {
  // What reached it, as far as the test could read it back.
  std::string text;
  // Why it could not be read back: it was no file of the test's, or its
  // file could not be read.
  std::string unread;
  // Why what the program wrote may not all have reached it: its file took
  // no more bytes after the run, as one on a disk that filled up meanwhile.
  std::string refused;
  // The program had not ended when it was read.
  bool still_running = false;
};

// The standard error of the program started last, once: nothing before the
// next start.
std::optional<StandardError> take_standard_error_of_latest_run();

// Lets go of the program started last, and of its standard error.
void forget_latest_run();

// Waits for the process to end, within a generous limit, and returns its exit
// code. A process that outlives the limit is ended and fails the test.
DWORD wait_for_exit(HANDLE process);

} // namespace conformance
