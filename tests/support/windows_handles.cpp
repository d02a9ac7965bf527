// Handles, files and pipes as the Windows tests make and read them.
#include "tests/support/windows_handles.h"

#include <array>
#include <atomic>
#include <system_error>

namespace testing_support {

bool is_real(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void Handle::reset(HANDLE handle) {
  if (is_real(handle_))
    CloseHandle(handle_);
  handle_ = handle;
}

void fail(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

Handle create_temporary_file(DWORD flags) {
  std::array<wchar_t, MAX_PATH> folder;
  std::array<wchar_t, MAX_PATH> path;
  if (GetTempPathW(MAX_PATH, folder.data()) == 0 ||
      GetTempFileNameW(folder.data(), L"hel", 0, path.data()) == 0)
    fail("GetTempFileNameW");
  HANDLE file = CreateFileW(
      path.data(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | flags, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    fail("CreateFileW");
  return Handle(file);
}

std::string read_file(HANDLE file) {
  // Read at explicit offsets, which suits a file opened for overlapped I/O,
  // with no position of its own, and leaves a synchronous one's alone.
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string text;
  std::array<char, 4096> chunk;
  for (;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(text.size()); // NOLINT: the system's union
    at.hEvent = event.get();
    DWORD read = 0;
    if (ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr, &at) ==
            0 &&
        GetLastError() != ERROR_IO_PENDING) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        return text;
      fail("ReadFile");
    }
    if (GetOverlappedResult(file, &at, &read, TRUE) == 0) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        return text;
      fail("GetOverlappedResult");
    }
    if (read == 0)
      return text;
    text.append(chunk.data(), read);
  }
}

std::string read_to_end(HANDLE pipe) {
  std::string text;
  std::array<char, 4096> chunk;
  for (;;) {
    DWORD read = 0;
    if (ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) ==
        0) {
      if (GetLastError() == ERROR_BROKEN_PIPE)
        return text;
      fail("ReadFile");
    }
    if (read == 0)
      return text;
    text.append(chunk.data(), read);
  }
}

std::wstring unique_pipe_name() {
  static std::atomic<unsigned> count = 0;
  return L"\\\\.\\pipe\\hello-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++count);
}

OverlappedPipe create_overlapped_pipe(DWORD server_access, DWORD client_access,
                                      DWORD buffer_size) {
  const std::wstring name = unique_pipe_name();
  Handle server(CreateNamedPipeW(
      name.c_str(), server_access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      buffer_size, buffer_size, 0, nullptr));
  if (server.get() == INVALID_HANDLE_VALUE)
    fail("CreateNamedPipeW");
  Handle client(CreateFileW(name.c_str(), client_access, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
  if (client.get() == INVALID_HANDLE_VALUE)
    fail("CreateFileW on the pipe");
  return {std::move(server), std::move(client)};
}

} // namespace testing_support
