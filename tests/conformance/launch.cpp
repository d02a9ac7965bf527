// Starts the program under test the way Windows starts programs.
#include "tests/conformance/launch.h"

#include <array>
#include <atomic>
#include <shellapi.h>
#include <stdexcept>
#include <system_error>

namespace conformance {

namespace {

// Wine takes a while to start a process the first time.
constexpr DWORD EXIT_TIMEOUT_MS = 60'000;

std::wstring program_path;

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

bool is_real(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The quoting that the C runtime's argument parser and CommandLineToArgvW
// undo: backslashes are literal except before a quote.
std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? (2 * backslashes) + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

} // namespace

void Handle::reset(HANDLE handle) {
  if (is_real(handle_))
    CloseHandle(handle_);
  handle_ = handle;
}

void set_program(std::wstring path) {
  program_path = std::move(path);
}

std::wstring command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line = quote_argument(program_path);
  for (const auto& argument : arguments)
    line += L' ' + quote_argument(argument);
  return line;
}

Handle start(StdHandles handles, const std::vector<std::wstring>& arguments) {
  for (HANDLE handle : {handles.out, handles.err}) {
    if (is_real(handle) &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0)
      fail("SetHandleInformation");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = handles.out;
  startup.hStdError = handles.err;
  std::wstring line = command_line(arguments);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, nullptr, &startup, &process) == 0)
    fail("CreateProcessW");
  CloseHandle(process.hThread);
  return Handle(process.hProcess);
}

std::vector<std::wstring> parse_command_line(const std::wstring& line) {
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  if (parsed == nullptr)
    fail("CommandLineToArgvW");
  std::vector<std::wstring> arguments(parsed + 1, parsed + count);
  LocalFree(static_cast<HLOCAL>(parsed));
  return arguments;
}

DWORD wait_for_exit(HANDLE process) {
  if (WaitForSingleObject(process, EXIT_TIMEOUT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    throw std::runtime_error("the program did not end in time");
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) == 0)
    fail("GetExitCodeProcess");
  return code;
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
  return L"\\\\.\\pipe\\hello-conformance-" + std::to_wstring(GetCurrentProcessId()) +
         L"-" + std::to_wstring(++count);
}

} // namespace conformance
