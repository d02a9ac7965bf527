// Writes to files, pipes and consoles where the system behaves in ways that
// Wine does not show: the layer's system functions are replaced by stand-ins
// that a test scripts, and that call the real ones otherwise.
#include "runtime/sys/sys.h"

#define WIN32_LEAN_AND_MEAN
#include <array>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>
#include <winternl.h>

#include "tests/support/fake_sink.h"
#include "tests/support/import_patch.h"
#include "tests/support/std_handle.h"
#include "tests/support/threads.h"
#include "tests/support/windows_handles.h"

namespace {

using rt::sys::StdStream;

// The system's numbers, named outside any test macro: inside one, the
// headers' lower-case suffix (6L) draws a warning that no comment can reach.
constexpr rt::Error INVALID_HANDLE_ERROR = rt::Error::os(ERROR_INVALID_HANDLE);
const DWORD IO_PENDING = ERROR_IO_PENDING;
const int FAIL_FAST_EXIT_CODE = static_cast<int>(STATUS_STACK_BUFFER_OVERRUN);
using testing_support::bytes_of;
using testing_support::create_overlapped_pipe;
using testing_support::create_temporary_file;
using testing_support::Handle;
using testing_support::ImportPatch;
using testing_support::OverlappedPipe;
using testing_support::read_file;
using testing_support::RedirectedStdout;
using testing_support::Signal;
using testing_support::Thread;

using NtWriteFileFn = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID,
                                       PIO_STATUS_BLOCK, PVOID, ULONG, PLARGE_INTEGER,
                                       PULONG);
using NtQueryInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                  FILE_INFORMATION_CLASS);

// One call of NtWriteFile, as a script sees it.
struct NtWrite {
  HANDLE file;
  HANDLE event;
  PIO_STATUS_BLOCK status_block;
  ULONG length;
  std::optional<LONGLONG> byte_offset;
  std::function<NTSTATUS()> call_real;
};

std::function<NTSTATUS(const NtWrite&)> nt_write_file_script;
std::function<std::optional<NTSTATUS>(HANDLE)> nt_query_information_file_script;

NtWriteFileFn real_nt_write_file = nullptr;
NtQueryInformationFileFn real_nt_query_information_file = nullptr;

NTSTATUS NTAPI stand_in_nt_write_file(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc,
                                      PVOID apc_context, PIO_STATUS_BLOCK status_block,
                                      PVOID buffer, ULONG length, PLARGE_INTEGER offset,
                                      PULONG key) {
  const auto call_real = [=] {
    return real_nt_write_file(file, event, apc, apc_context, status_block, buffer, length,
                              offset, key);
  };
  if (!nt_write_file_script)
    return call_real();
  std::optional<LONGLONG> byte_offset;
  if (offset != nullptr)
    byte_offset = offset->QuadPart;
  return nt_write_file_script(
      {file, event, status_block, length, byte_offset, call_real});
}

NTSTATUS NTAPI stand_in_nt_query_information_file(HANDLE file,
                                                  PIO_STATUS_BLOCK status_block,
                                                  PVOID information, ULONG length,
                                                  FILE_INFORMATION_CLASS kind) {
  if (nt_query_information_file_script) {
    if (const auto status = nt_query_information_file_script(file))
      return *status;
  }
  return real_nt_query_information_file(file, status_block, information, length, kind);
}

FARPROC WINAPI stand_in_get_proc_address(HMODULE module, LPCSTR name);

// The layer looks its ntdll functions up by name, once, at its first write:
// GetProcAddress is replaced before anything runs, so that it gets the
// stand-ins. Without that import the test executable is broken, and ending
// before any test says so.
const ImportPatch GET_PROC_ADDRESS( // NOLINT(bugprone-throwing-static-initialization)
    "kernel32.dll", "GetProcAddress",
    reinterpret_cast<const void*>(&stand_in_get_proc_address));

FARPROC WINAPI stand_in_get_proc_address(HMODULE module, LPCSTR name) {
  const auto real = GET_PROC_ADDRESS.original<decltype(&GetProcAddress)>();
  const FARPROC found = real(module, name);
  // A name, not an ordinal, and one of ntdll's.
  if (found == nullptr || HIWORD(reinterpret_cast<ULONG_PTR>(name)) == 0 ||
      module != GetModuleHandleW(L"ntdll.dll"))
    return found;
  const std::string_view function(name);
  if (function == "NtWriteFile") {
    real_nt_write_file =
        reinterpret_cast<NtWriteFileFn>(reinterpret_cast<void (*)()>(found));
    return reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&stand_in_nt_write_file));
  }
  if (function == "NtQueryInformationFile") {
    real_nt_query_information_file =
        reinterpret_cast<NtQueryInformationFileFn>(reinterpret_cast<void (*)()>(found));
    return reinterpret_cast<FARPROC>(
        reinterpret_cast<void (*)()>(&stand_in_nt_query_information_file));
  }
  return found;
}

// Scripts the stand-ins for the life of the object.
class Scripted {
public:
  explicit Scripted(std::function<NTSTATUS(const NtWrite&)> write,
                    std::function<std::optional<NTSTATUS>(HANDLE)> query = {}) {
    nt_write_file_script = std::move(write);
    nt_query_information_file_script = std::move(query);
  }
  ~Scripted() {
    nt_write_file_script = nullptr;
    nt_query_information_file_script = nullptr;
  }
  Scripted(const Scripted&) = delete;
  Scripted& operator=(const Scripted&) = delete;
};

rt::WriteResult write_stdout(std::string_view text) {
  return rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of(text));
}

// A duplex named pipe opened for overlapped I/O, with room for the greeting,
// and its other end.
OverlappedPipe create_duplex_pipe() {
  return create_overlapped_pipe(PIPE_ACCESS_DUPLEX, GENERIC_READ | GENERIC_WRITE, 4096);
}

TEST(WindowsWrite, APendingWriteWaitsForItsOwnEndNotForTheHandle) {
  const OverlappedPipe pipe = create_duplex_pipe();

  Signal write_returned;
  std::optional<Thread> completion;
  const Scripted pending([&](const NtWrite& call) {
    EXPECT_NE(call.event, nullptr) << "a write that may pend needs an event of its own";
    EXPECT_NE(call.event, call.file);
    ResetEvent(call.event);
    // Another I/O on the same handle ends first, as one of the parent's
    // might: the handle is signalled while this write is still under way.
    OVERLAPPED other{};
    DWORD moved = 0;
    if (WriteFile(call.file, "x", 1, nullptr, &other) == 0 &&
        GetLastError() != ERROR_IO_PENDING)
      ADD_FAILURE() << "the other I/O failed: " << GetLastError();
    GetOverlappedResult(call.file, &other, &moved, TRUE);
    // This write ends later. Should the layer have given up on it by then,
    // its status block is gone, and nothing may be written into it.
    completion.emplace([&, call] {
      if (write_returned.wait_for(std::chrono::milliseconds(300)))
        return;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-union-access): the system's type
      call.status_block->Status = 0; // STATUS_SUCCESS
      call.status_block->Information = call.length;
      SetEvent(call.event);
    });
    return static_cast<NTSTATUS>(STATUS_PENDING);
  });

  rt::WriteResult result;
  {
    const RedirectedStdout redirected(pipe.server.get());
    result = write_stdout("Hello World!\n");
  }
  write_returned.set();
  completion.reset();
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 13U) << "the count of the write itself, once it has ended";
}

std::optional<NTSTATUS> undescribed(HANDLE /*file*/) {
  return static_cast<NTSTATUS>(0xC0000010); // STATUS_INVALID_DEVICE_REQUEST
}

// Where a write goes in a file of 5 bytes, positioned at 2, and who waits.
TEST(WindowsWrite, AFileIsWrittenWhereItsKindOfHandleSays) {
  struct Case {
    const char* name;
    DWORD flags;
    std::function<std::optional<NTSTATUS>(HANDLE)> query;
    bool own_event;
    std::optional<LONGLONG> byte_offset;
    std::string contents;
  };
  const Case cases[] = {
      // The system keeps its position, and waits for the write itself.
      {"synchronous", 0, nullptr, false, std::nullopt, "..Hello World!\n"},
      // It has no position: FILE_WRITE_TO_END_OF_FILE.
      {"overlapped", FILE_FLAG_OVERLAPPED, nullptr, true, -1, ".....Hello World!\n"},
      // Written to as it is, and waited for on an event of its own.
      {"not described by the system", 0, undescribed, true, std::nullopt,
       "..Hello World!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle file = create_temporary_file(c.flags);
    OVERLAPPED at_start{};
    at_start.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD moved = 0;
    if (WriteFile(file.get(), ".....", 5, nullptr, &at_start) == 0) {
      ASSERT_EQ(GetLastError(), IO_PENDING);
    }
    ASSERT_TRUE(GetOverlappedResult(file.get(), &at_start, &moved, TRUE));
    CloseHandle(at_start.hEvent);
    SetFilePointer(file.get(), 2, nullptr, FILE_BEGIN);

    const Scripted recorded(
        [&](const NtWrite& call) {
          EXPECT_EQ(call.event != nullptr, c.own_event);
          EXPECT_EQ(call.byte_offset, c.byte_offset);
          return call.call_real();
        },
        c.query);
    const RedirectedStdout redirected(file.get());
    for (const std::string_view part : {"Hello", " World!\n"}) {
      const auto result = write_stdout(part);
      EXPECT_FALSE(result.error);
      EXPECT_EQ(result.written, part.size());
    }
    EXPECT_EQ(read_file(file.get()), c.contents);
  }
}

DWORD WINAPI wait_failing(HANDLE /*object*/, DWORD /*milliseconds*/) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

TEST(WindowsWriteDeathTest, AWriteWhoseEndCannotBeAwaitedEndsTheProcess) {
  // Its status block may still be written to, in a frame that returning
  // would give up: only ending the process at once is safe.
  const auto write_that_never_ends = [] {
    const OverlappedPipe pipe = create_duplex_pipe();
    const Scripted never_ends(
        [](const NtWrite&) { return static_cast<NTSTATUS>(STATUS_PENDING); });
    const ImportPatch failing_wait("kernel32.dll", "WaitForSingleObject",
                                   reinterpret_cast<const void*>(&wait_failing));
    const RedirectedStdout redirected(pipe.server.get());
    (void)write_stdout("Hello World!\n");
  };
  EXPECT_EXIT(write_that_never_ends(), ::testing::ExitedWithCode(FAIL_FAST_EXIT_CODE),
              "");
}

BOOL WINAPI get_console_mode_denied(HANDLE /*console*/, LPDWORD /*mode*/) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// Before Windows 8 a console handle is no kernel handle: the file functions
// find no such handle, and only the console functions take it.
std::optional<NTSTATUS> no_kernel_handle(HANDLE /*file*/) {
  return static_cast<NTSTATUS>(STATUS_INVALID_HANDLE);
}

TEST(WindowsWrite, AConsoleHandleWithoutReadAccessStillShowsTheText) {
  const Handle screen(CreateConsoleScreenBuffer(
      GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
      CONSOLE_TEXTMODE_BUFFER, nullptr));
  if (screen.get() == INVALID_HANDLE_VALUE)
    GTEST_SKIP() << "no console";
  // GetConsoleMode needs read access, which the handle lacks.
  const ImportPatch denied("kernel32.dll", "GetConsoleMode",
                           reinterpret_cast<const void*>(&get_console_mode_denied));
  const Scripted not_a_file(
      [](const NtWrite&) { return static_cast<NTSTATUS>(STATUS_INVALID_HANDLE); },
      no_kernel_handle);
  rt::WriteResult result;
  {
    const RedirectedStdout redirected(screen.get());
    result = write_stdout("Hello World!\n");
  }
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 13U);
  std::wstring row(12, L'\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen.get(), row.data(),
                                          static_cast<DWORD>(row.size()), {0, 0}, &read));
  EXPECT_EQ(row, L"Hello World!");
}

// A console that takes what a test's script says of each WriteConsoleW
// call, and records the units of every call: a console that stops part of
// the way, which no console of Wine's does.
class ScriptedConsole {
public:
  // How many of `units` the console takes.
  using Accepts = std::function<DWORD(std::u16string_view units)>;

  explicit ScriptedConsole(Accepts accepts)
      : file_(create_temporary_file()), redirected_(file_.get()),
        mode_("kernel32.dll", "GetConsoleMode", reinterpret_cast<const void*>(&get_mode)),
        write_("kernel32.dll", "WriteConsoleW", reinterpret_cast<const void*>(&write)) {
    script = std::move(accepts);
    recorded.clear();
  }
  ~ScriptedConsole() { script = nullptr; }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  // The units of each call, in order.
  static const std::vector<std::u16string>& calls() { return recorded; }

private:
  static BOOL WINAPI get_mode(HANDLE /*console*/, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
    return TRUE;
  }
  static BOOL WINAPI write(HANDLE /*console*/, const VOID* buffer, DWORD count,
                           LPDWORD written, LPVOID /*reserved*/) {
    const std::u16string_view units(static_cast<const char16_t*>(buffer), count);
    if (count > 0)
      recorded.emplace_back(units);
    *written = count > 0 ? script(units) : 0;
    return TRUE;
  }

  static inline Accepts script;
  static inline std::vector<std::u16string> recorded;
  Handle file_; // standard output, which the console's stand-ins take for one
  RedirectedStdout redirected_;
  ImportPatch mode_;
  ImportPatch write_;
};

DWORD takes_all(std::u16string_view units) {
  return static_cast<DWORD>(units.size());
}

// A one-, two-, three- and four-byte character, a surrogate pair in UTF-16.
constexpr std::string_view MIXED = "a\u00e9\u20ac\U0001F600b\n";
constexpr std::u16string_view MIXED_UNITS = u"a\u00e9\u20ac\U0001F600b\n";

TEST(WindowsConsole, APartialWriteCountsTheBytesOfTheUnitsTaken) {
  struct Case {
    DWORD taken; // of the first call's units
    std::size_t written;
    std::vector<std::u16string> calls;
  };
  const std::u16string all(MIXED_UNITS);
  const Case cases[] = {
      {0, 0, {all}},
      {1, 1, {all}},
      {2, 3, {all}},
      {3, 6, {all}},
      // It stopped inside the pair, after its high half: the low half is
      // written on its own, and the whole character counts.
      {4, 10, {all, u"\xDE00"}},
      {5, 10, {all}},
      {6, 11, {all}},
      {7, 12, {all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.taken << " units taken of 7");
    bool first = true;
    const ScriptedConsole console([&](std::u16string_view units) {
      const DWORD taken = first ? c.taken : static_cast<DWORD>(units.size());
      first = false;
      return taken;
    });
    const auto result = write_stdout(MIXED);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.written, c.written);
    EXPECT_EQ(ScriptedConsole::calls(), c.calls);
  }
}

TEST(WindowsConsole, ACharacterCutBetweenWritesIsWrittenWholeOnceCompleted) {
  const ScriptedConsole console(takes_all);
  // The first two of the euro sign's three bytes, then its last.
  auto result = write_stdout("\xE2\x82");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 2U);
  EXPECT_TRUE(ScriptedConsole::calls().empty()) << "half a character shown";
  result = write_stdout("\xAC!\n");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 1U) << "the byte that completed it";
  result = write_stdout("!\n");
  EXPECT_EQ(result.written, 2U);
  EXPECT_EQ(ScriptedConsole::calls(), (std::vector<std::u16string>{u"\u20ac", u"!\n"}));
}

TEST(WindowsConsole, ACutCharacterCompletedWrongIsAnErrorAndThenForgotten) {
  const ScriptedConsole console(takes_all);
  auto result = write_stdout("\xC3");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 1U);
  // "(" cannot continue it: an error, and nothing of it shown.
  result = write_stdout("(\n");
  EXPECT_EQ(result.error, rt::Error::invalid_utf8());
  EXPECT_EQ(result.written, 0U);
  // What comes next is text of its own, not the rest of that character.
  result = write_stdout("ok\n");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 3U);
  EXPECT_EQ(ScriptedConsole::calls(), (std::vector<std::u16string>{u"ok\n"}));
}

TEST(WindowsWrite, AHandleNeitherFileNorConsoleStaysTheInvalidHandleError) {
  const OverlappedPipe pipe = create_duplex_pipe();
  const Scripted not_a_file(
      [](const NtWrite&) { return static_cast<NTSTATUS>(STATUS_INVALID_HANDLE); },
      no_kernel_handle);
  const RedirectedStdout redirected(pipe.server.get());
  const auto result = write_stdout("Hello World!\n");
  EXPECT_EQ(result.error, INVALID_HANDLE_ERROR);
}

} // namespace
