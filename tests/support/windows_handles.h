// Handles, files and pipes as the Windows tests make and read them. Windows
// only; throws CannotSetUp where the system refuses one of them.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <stdexcept>
#include <string>
#include <utility>
#include <windows.h>

namespace testing_support {

// Neither null nor INVALID_HANDLE_VALUE: a handle that can be used or closed.
bool is_real(HANDLE handle);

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

// Throws the system's last error as a std::system_error naming `what`, its
// text ending with the error's number.
[[noreturn]] void fail(const char* what);

// What a test makes for itself (a file, a pipe, a console), refused by the
// system: the test's trouble, not a fault of what it tests.
class CannotSetUp : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Throws the system's last error as CannotSetUp naming `what`.
[[noreturn]] void cannot_set_up(const std::string& what);

// A new, empty file in the temporary folder, opened for reading and writing
// with CreateFileW's `flags` (FILE_FLAG_OVERLAPPED, say), deleted when closed.
Handle create_temporary_file(DWORD flags = 0);

// Everything in a file, from its start, whether or not it was opened for
// overlapped I/O; a synchronous handle's position is left alone.
std::string read_file(HANDLE file);

// Reads a pipe until every writer has closed it.
std::string read_to_end(HANDLE pipe);

// A name for a new named pipe, unique in this run.
std::wstring unique_pipe_name();

// A named pipe for one client, overlapped on both ends, with buffers of
// `buffer_size` bytes: with 1, a write of the greeting waits until the other
// end reads. The server end has `server_access` (PIPE_ACCESS_INBOUND, say),
// the client end `client_access` (GENERIC_WRITE, say).
struct OverlappedPipe {
  Handle server;
  Handle client;
};

OverlappedPipe create_overlapped_pipe(DWORD server_access, DWORD client_access,
                                      DWORD buffer_size = 1);

} // namespace testing_support
