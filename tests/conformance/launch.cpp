// Starts the program under test the way Windows starts programs.
#include "tests/conformance/launch.h"

#include <shellapi.h>
#include <stdexcept>

namespace conformance {

using testing_support::cannot_set_up;
using testing_support::fail;
using testing_support::is_real;

namespace {

// Wine takes a while to start a process the first time.
constexpr DWORD EXIT_TIMEOUT_MS = 60'000;

// Shared by command_line() and start(), so set_program() has to run before either of them.
std::wstring program_path;

// The quoting that the C runtime's argument parser and CommandLineToArgvW
// undo: backslashes are literal except before a quote.
std::wstring quote_argument(std::wstring_view argument) {
  // An empty argument goes on to be quoted, as without its quotes it would vanish from the line.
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
    // A run before a quote is doubled, plus one backslash to escape the quote: one backslash and a
    // quote become three and the quote. Before other characters the run is copied as it is.
    quoted.append(c == L'"' ? (2 * backslashes) + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows, so a trailing run is doubled, or its last backslash would escape
  // that quote.
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

} // namespace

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
  // The flag stays on the caller's handle: while that is open, later children started here inherit
  // it too.
  for (HANDLE handle : {handles.out, handles.err}) {
    if (is_real(handle) &&
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0)
      cannot_set_up("SetHandleInformation");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = handles.out;
  startup.hStdError = handles.err;
  // CreateProcessW may write into its command line, so it gets a buffer of its own.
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
  // The first entry is the program's name. The strings are copied before the single block that
  // holds them all is freed.
  std::vector<std::wstring> arguments(parsed + 1, parsed + count);
  LocalFree(static_cast<HLOCAL>(parsed));
  return arguments;
}

DWORD wait_for_exit(HANDLE process) {
  // A wait that fails ends up here too, not only one that times out.
  if (WaitForSingleObject(process, EXIT_TIMEOUT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(process, 1);
    throw std::runtime_error("the program did not end in time");
  }
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) == 0)
    fail("GetExitCodeProcess");
  return code;
}

} // namespace conformance
