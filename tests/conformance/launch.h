// Starts the program under test the way Windows starts programs: with
// CreateProcessW and the standard handles a test makes, as a parent does.
#pragma once

#define WIN32_LEAN_AND_MEAN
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
// rules; returns its process handle. Throws if the system will not start it.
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

// Waits for the process to end, within a generous limit, and returns its exit
// code. A process that outlives the limit is ended and fails the test.
DWORD wait_for_exit(HANDLE process);

} // namespace conformance
