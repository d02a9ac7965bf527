// Handles, files and pipes as the Windows tests make and read them.
#include "tests/support/windows_handles.h"

#include <array>
#include <atomic>
#include <system_error>

namespace testing_support {

// Makes temporary files and named pipes for tests and reads files and pipes back whole as strings.
// New handles go into Handle, which closes them on scope exit, so a throw halfway through a setup
// leaks none already wrapped. A refused creation or read ends in cannot_set_up, which turns the
// thread's last error into an exception, so no other system call should come between the failure
// and that report. Both readers take a bare handle and leave closing it to the caller.
bool is_real(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The old handle is closed before the new one is stored, so passing the handle already held would
// leave a closed one here. A null or invalid value is stored but never closed.
void Handle::reset(HANDLE handle) {
  if (is_real(handle_))
    CloseHandle(handle_);
  handle_ = handle;
}

namespace {

// The system's error, its text ending with its number, as a CannotSetUp's
// reason does: the text is the system's own, and Wine's is not Windows'.
class NumberedSystemError : public std::system_error {
public:
  // The text is put together here, so that what() can be noexcept and merely return a pointer that
  // lives as long as the exception.
  NumberedSystemError(DWORD error, const char* what)
      : std::system_error(static_cast<int>(error), std::system_category(), what),
        text_(std::string(std::system_error::what()) + " (error " +
              std::to_string(error) + ")") {}
  const char* what() const noexcept override { return text_.c_str(); }

private:
  std::string text_;
};

} // namespace

void fail(const char* what) {
  throw NumberedSystemError(GetLastError(), what);
}

void cannot_set_up(const std::string& what) {
  // Read before the message is built, since allocating or looking up the system's text may change
  // the last error.
  const DWORD error = GetLastError();
  throw CannotSetUp(what + ": " +
                    std::system_category().message(static_cast<int>(error)) + " (error " +
                    std::to_string(error) + ")");
}

namespace {

std::string utf8(const wchar_t* text) {
  // A length of -1 makes the count include the terminating NUL: four ASCII characters give 5
  // bytes, and the last is dropped below.
  std::string converted(static_cast<std::size_t>(WideCharToMultiByte(
                            CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr)),
                        '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(),
                      static_cast<int>(converted.size()), nullptr, nullptr);
  converted.pop_back(); // its NUL
  return converted;
}

} // namespace

Handle create_temporary_file(DWORD flags) {
  std::array<wchar_t, MAX_PATH + 1> folder;
  std::array<wchar_t, MAX_PATH> path;
  if (GetTempPathW(static_cast<DWORD>(folder.size()), folder.data()) == 0)
    cannot_set_up("GetTempPathW");
  const auto refused = [&folder](const char* call) {
    cannot_set_up(std::string(call) + " in " + utf8(folder.data()) +
                  ", the folder that TMP or TEMP names");
  };
  // With 0 as its number the call picks an unused name and creates the file, hence CREATE_ALWAYS
  // below, which opens over it.
  if (GetTempFileNameW(folder.data(), L"hel", 0, path.data()) == 0)
    refused("GetTempFileNameW");
  HANDLE file = CreateFileW(
      path.data(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    refused("CreateFileW");
  return Handle(file);
}

std::string read_file(HANDLE file) {
  // Read at explicit offsets, which suits a file opened for overlapped I/O,
  // with no position of its own, and leaves a synchronous one's alone.
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string text;
  std::array<char, 4096> chunk;
  for (;;) {
    // The bytes gathered so far are the next offset: a file of 5000 bytes is read at 0 (4096
    // bytes), at 4096 (904) and at 5000, where the end is reported.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(text.size()); // NOLINT: the system's union
    at.hEvent = event.get();
    DWORD read = 0;
    if (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &at) ==
            0 &&
        GetLastError() != ERROR_IO_PENDING) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        return text;
      cannot_set_up("ReadFile of a file of the test's");
    }
    // The end of the file can surface here too, when the read was left pending.
    if (GetOverlappedResult(file, &at, &read, TRUE) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        return text;
      cannot_set_up("GetOverlappedResult of a file of the test's");
    }
    if (read == 0)
      return text;
    text.append(chunk.data(), read);
  }
}

// No OVERLAPPED is passed, so the pipe's handle must be a synchronous one. A broken pipe is the
// normal end.
std::string read_to_end(HANDLE pipe) {
  std::string text;
  std::array<char, 4096> chunk;
  for (;;) {
    DWORD read = 0;
    if (ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) ==
        0) {
      if (GetLastError() == ERROR_BROKEN_PIPE)
        return text;
      cannot_set_up("ReadFile of a pipe of the test's");
    }
    if (read == 0)
      return text;
    text.append(chunk.data(), read);
  }
}

std::wstring unique_pipe_name() {
  static std::atomic<unsigned> count = 0;
  // The process id separates concurrent runs; the atomic increment separates calls, even from
  // several threads.
  return L"\\\\.\\pipe\\hello-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++count);
}

OverlappedPipe create_overlapped_pipe(DWORD server_access, DWORD client_access,
                                      DWORD buffer_size) {
  const std::wstring name = unique_pipe_name();
  // The server end must exist before the client can open the name. The call fails if the name is
  // already taken, and one instance means one client.
  Handle server(CreateNamedPipeW(
      name.c_str(), server_access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      buffer_size, buffer_size, 0, nullptr));
  if (server.get() == INVALID_HANDLE_VALUE)
    cannot_set_up("CreateNamedPipeW");
  Handle client(CreateFileW(name.c_str(), client_access, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
  if (client.get() == INVALID_HANDLE_VALUE)
    cannot_set_up("CreateFileW of a named pipe's client end");
  return {std::move(server), std::move(client)};
}

} // namespace testing_support
