// The fail-fast that ends a failed print with no barrier to return to, as
// Windows reports it: print_outside_barrier.exe, beside this program, prints
// into a pipe whose reader has gone.
#define WIN32_LEAN_AND_MEAN
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <windows.h>

#include "tests/support/windows_handles.h"

namespace {

using testing_support::Handle;
using testing_support::read_to_end;

// What a debugger learns of a process to its end.
struct Ending {
  std::optional<DWORD> exception_code;
  std::optional<ULONG_PTR> fail_fast_code;
  DWORD exit_code = 0;
};

std::wstring beside_this_program(const wchar_t* name) {
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
  const std::wstring folder(path.data(), length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1) + name;
}

// A fail-fast passes by every handler of the process's own, and Windows
// tells only a debugger its code: the first parameter of the exception it
// reports, STATUS_STACK_BUFFER_OVERRUN. So the program runs under this one.
Ending run_under_debugger(const std::wstring& program, HANDLE output, HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = error;
  std::wstring command_line = L"\"" + program + L"\"";
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                     DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup, &started) == 0)
    testing_support::fail("CreateProcessW");
  const Handle process(started.hProcess);
  const Handle thread(started.hThread);
  Ending ending;
  for (;;) {
    DEBUG_EVENT event{};
    if (WaitForDebugEvent(&event, INFINITE) == 0)
      testing_support::fail("WaitForDebugEvent");
    DWORD continuation = DBG_CONTINUE;
    // A DEBUG_EVENT is the system's tagged union: its code says which member
    // is there.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
    switch (event.dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT: {
      const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
      // The loader's breakpoint, at the start, is the debugger's.
      if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
        ending.exception_code = record.ExceptionCode;
        if (record.NumberParameters > 0)
          ending.fail_fast_code = record.ExceptionInformation[0];
        continuation = DBG_EXCEPTION_NOT_HANDLED;
      }
      break;
    }
    case CREATE_PROCESS_DEBUG_EVENT:
      CloseHandle(event.u.CreateProcessInfo.hFile);
      break;
    case LOAD_DLL_DEBUG_EVENT:
      CloseHandle(event.u.LoadDll.hFile);
      break;
    case EXIT_PROCESS_DEBUG_EVENT:
      ending.exit_code = event.u.ExitProcess.dwExitCode;
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
      return ending;
    default:
      break;
    }
    // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
  }
}

TEST(WindowsFailFast, AFailedPrintOutsideTheBarrierIsReportedThenFailsFastWithCode7) {
  SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                .bInheritHandle = TRUE};
  HANDLE output_read = nullptr;
  HANDLE output_write = nullptr;
  HANDLE error_read = nullptr;
  HANDLE error_write = nullptr;
  ASSERT_TRUE(CreatePipe(&output_read, &output_write, &inherited, 0));
  ASSERT_TRUE(CreatePipe(&error_read, &error_write, &inherited, 0));
  CloseHandle(output_read); // nobody reads standard output
  Handle output(output_write);
  Handle error_reader(error_read);
  Handle error(error_write);
  SetHandleInformation(error_reader.get(), HANDLE_FLAG_INHERIT, 0);

  const Ending ending = run_under_debugger(
      beside_this_program(L"print_outside_barrier.exe"), output.get(), error.get());
  output.reset();
  error.reset();
  const std::string report = read_to_end(error_reader.get());

  EXPECT_EQ(ending.exception_code, static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
  EXPECT_EQ(ending.fail_fast_code, ULONG_PTR{FAST_FAIL_FATAL_APP_EXIT});
  EXPECT_EQ(ending.exit_code, static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN));
  // The report comes first; the thread was never named.
  EXPECT_TRUE(report.starts_with("thread '<unnamed>' panicked at 'failed printing to "
                                 "stdout: "))
      << report;
  EXPECT_TRUE(report.ends_with("\n")) << report;
  EXPECT_EQ(report.find('\n'), report.size() - 1) << "one line: " << report;
}

} // namespace
