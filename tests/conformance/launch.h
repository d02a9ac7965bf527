// Starts the program under test the way Windows starts programs: with
// CreateProcessW and the standard handles a test makes, as a parent does.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <windows.h>

namespace conformance {

// A handle that the test owns and closes.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  void reset(HANDLE handle = nullptr);

private:
  HANDLE handle_ = nullptr;
};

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

// Waits for the process to end, within a generous limit, and returns its exit
// code. A process that outlives the limit is ended and fails the test.
DWORD wait_for_exit(HANDLE process);

// A new, empty file in the temporary folder, opened for reading and writing
// with CreateFileW's `flags` (FILE_FLAG_OVERLAPPED, say), deleted when closed.
Handle create_temporary_file(DWORD flags = 0);

// Everything in a file, from its start, whether or not it was opened for
// overlapped I/O.
std::string read_file(HANDLE file);

// Reads a pipe until every writer has closed it.
std::string read_to_end(HANDLE pipe);

// A name for a new named pipe, unique in this run.
std::wstring unique_pipe_name();

} // namespace conformance
