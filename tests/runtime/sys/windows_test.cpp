// The Windows system layer against real handles: files, pipes, no handle at
// all, and the console (when the tests run on one).
#include "runtime/sys/sys.h"

#define WIN32_LEAN_AND_MEAN
#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "runtime/stdout.h"
#include "tests/support/describe.h"
#include "tests/support/fake_sink.h"
#include "tests/support/import_patch.h"
#include "tests/support/std_handle.h"
#include "tests/support/windows_handles.h"

namespace {

using rt::sys::StdStream;
using testing_support::bytes_of;
using testing_support::create_temporary_file;
using testing_support::describe;
using testing_support::Handle;
using testing_support::ImportPatch;
using testing_support::read_file;
using testing_support::RedirectedStdout;

// The system's error numbers as the runtime reports them. Named outside any
// test macro: inside one, the headers' lower-case suffix (6L) draws a
// warning that no comment can reach.
constexpr rt::Error INVALID_HANDLE = rt::Error::os(ERROR_INVALID_HANDLE);
constexpr rt::Error NOT_ENOUGH_MEMORY = rt::Error::os(ERROR_NOT_ENOUGH_MEMORY);
constexpr rt::Error DISK_FULL = rt::Error::os(ERROR_DISK_FULL);

TEST(WindowsSys, AFileReceivesTheBytesAsTheyAre) {
  const Handle file = create_temporary_file();
  const RedirectedStdout redirected(file.get());
  const auto result =
      rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello World!\n"));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 13U);
  EXPECT_EQ(read_file(file.get()), "Hello World!\n") << "no CR added";
}

TEST(WindowsSys, NoStandardOutputIsTheInvalidHandleErrorAndPrintingStillSucceeds) {
  const RedirectedStdout none(nullptr);
  const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
  EXPECT_EQ(result.error, INVALID_HANDLE);
  EXPECT_TRUE(rt::sys::is_missing_stream(StdStream::STANDARD_OUTPUT, INVALID_HANDLE));
  EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), std::nullopt);
}

TEST(WindowsSys, AnInvalidHandleValueFromTheParentIsNoStandardOutput) {
  // A parent may pass INVALID_HANDLE_VALUE as the handle; asking for it then
  // sets no error, and what an earlier call left behind must not count.
  const RedirectedStdout invalid(INVALID_HANDLE_VALUE);
  SetLastError(ERROR_ACCESS_DENIED);
  const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
  EXPECT_EQ(result.error, INVALID_HANDLE);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(rt::write_stdout(bytes_of("Hello World!\n")), std::nullopt);
}

HANDLE WINAPI get_std_handle_failing(DWORD /*which*/) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

TEST(WindowsSys, AHandleTheSystemCannotHandOutIsTheErrorItSets) {
  const ImportPatch failing("kernel32.dll", "GetStdHandle",
                            reinterpret_cast<const void*>(&get_std_handle_failing));
  const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
  EXPECT_EQ(result.error, NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(rt::sys::is_missing_stream(StdStream::STANDARD_OUTPUT, NOT_ENOUGH_MEMORY));
}

TEST(WindowsSys, APipeWithoutReaderIsAnErrorWithTheSystemsText) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  CloseHandle(read_end);
  {
    const RedirectedStdout redirected(write_end);
    const auto result = rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello"));
    const rt::Error error = result.error.value_or(rt::Error::write_zero());
    ASSERT_TRUE(error.is_os());
    EXPECT_FALSE(rt::sys::is_missing_stream(StdStream::STANDARD_OUTPUT, error));
    const std::string text = describe(error);
    const std::string suffix = " (os error " + std::to_string(error.os_code()) + ")";
    ASSERT_GT(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_FALSE(
        std::isspace(static_cast<unsigned char>(text[text.size() - suffix.size() - 1])))
        << "trailing white space, such as the system's CR LF, is removed: " << text;
  }
  CloseHandle(write_end);
}

TEST(WindowsSys, ErrorTextsAreTrimmedAndHaveAFallback) {
  const std::string disk_full = describe(DISK_FULL);
  EXPECT_TRUE(disk_full.ends_with(" (os error 112)")) << disk_full;
  EXPECT_EQ(disk_full.find('\r'), std::string::npos);
  EXPECT_EQ(disk_full.find('\n'), std::string::npos);
  EXPECT_EQ(describe(rt::Error::os(0x2FFFFFFF)), "Unknown error (os error 805306367)");
}

// A system whose text for every error is the one a test sets.
struct LongErrorText {
  static inline std::wstring text;

  static DWORD WINAPI format_message(DWORD /*flags*/, LPCVOID /*source*/, DWORD /*id*/,
                                     DWORD /*language*/, LPWSTR buffer, DWORD size,
                                     va_list* /*arguments*/) {
    if (text.size() >= size)
      return 0;
    std::ranges::copy(text, buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
  }
};

TEST(WindowsSys, AnErrorTextLongerThanItsRoomIsCutBetweenCharacters) {
  // One-, two-, three- and four-byte characters, and the offsets in UTF-8
  // where each ends.
  LongErrorText::text = L"a\u00e9\u20ac\U0001F600z";
  const std::string utf8 = "a\u00e9\u20ac\U0001F600z";
  const std::size_t ends[] = {0, 1, 3, 6, 10, 11};
  const ImportPatch long_text(
      "kernel32.dll", "FormatMessageW",
      reinterpret_cast<const void*>(&LongErrorText::format_message));
  for (std::size_t room = 0; room <= utf8.size(); ++room) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
    std::string out(room, '\0');
    const std::size_t length = rt::sys::os_error_text(5, out);
    // The longest run of whole characters that fits.
    std::size_t whole = 0;
    for (const std::size_t end : ends)
      whole = end <= room ? end : whole;
    EXPECT_EQ(length, whole);
    EXPECT_EQ(out.substr(0, length), utf8.substr(0, whole));
  }
}

TEST(WindowsSys, ThreadIdsAndTheMutexWork) {
  EXPECT_NE(rt::sys::current_thread_id(), 0U);
  rt::sys::Mutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
  mutex.lock();
  mutex.unlock();
}

// Windows 10 1607 and Server 2016 export SetThreadDescription from
// KernelBase.dll only: this GetProcAddress answers as they do, and as a
// Windows without the call at all.
struct ThreadDescriptionExports {
  using GetProcAddressFn = FARPROC(WINAPI*)(HMODULE module, LPCSTR name);
  static inline GetProcAddressFn real = nullptr;
  static inline std::vector<HMODULE> asked;
  static inline bool in_kernelbase = true;

  static FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
    if (std::string_view(name) != "SetThreadDescription")
      return real(module, name);
    asked.push_back(module);
    if (module == GetModuleHandleW(L"kernelbase.dll") && in_kernelbase)
      return real(module, name);
    return nullptr;
  }
};

// The system's own calls, which the headers do not declare, from where
// every Windows that has them exports them.
class ThreadDescription {
public:
  ThreadDescription()
      : kernelbase_(GetModuleHandleW(L"kernelbase.dll")),
        get_(look_up<GetFn>("GetThreadDescription")),
        set_(look_up<SetFn>("SetThreadDescription")) {}

  bool available() const { return get_ != nullptr && set_ != nullptr; }
  bool clear() const { return SUCCEEDED(set_(GetCurrentThread(), L"")); }
  std::wstring current() const {
    PWSTR description = nullptr;
    if (FAILED(get_(GetCurrentThread(), &description)))
      return L"<none>";
    std::wstring copy(description);
    LocalFree(description);
    return copy;
  }

private:
  using GetFn = HRESULT(WINAPI*)(HANDLE thread, PWSTR* description);
  using SetFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);
  template <typename Fn> Fn look_up(const char* name) const {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernelbase_, name)));
  }

  HMODULE kernelbase_;
  GetFn get_;
  SetFn set_;
};

TEST(WindowsSys, TheThreadDescriptionIsLookedUpInKernel32ThenKernelBase) {
  const ThreadDescription description;
  ASSERT_TRUE(description.available());
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const HMODULE kernelbase = GetModuleHandleW(L"kernelbase.dll");
  const ImportPatch only_kernelbase(
      "kernel32.dll", "GetProcAddress",
      reinterpret_cast<const void*>(&ThreadDescriptionExports::get_proc_address));
  ThreadDescriptionExports::real =
      only_kernelbase.original<ThreadDescriptionExports::GetProcAddressFn>();

  ASSERT_TRUE(description.clear());
  ThreadDescriptionExports::asked.clear();
  ThreadDescriptionExports::in_kernelbase = true;
  rt::sys::set_thread_description("main");
  EXPECT_EQ(ThreadDescriptionExports::asked,
            (std::vector<HMODULE>{kernel32, kernelbase}));
  EXPECT_EQ(description.current(), L"main");

  // Nowhere to be had: nothing happens.
  ASSERT_TRUE(description.clear());
  ThreadDescriptionExports::asked.clear();
  ThreadDescriptionExports::in_kernelbase = false;
  rt::sys::set_thread_description("main");
  EXPECT_EQ(ThreadDescriptionExports::asked.size(), 2U);
  EXPECT_EQ(description.current(), L"");
}

// Standard output is a screen buffer of the test's own, on the process's
// console: what the test writes stays off whatever shows the console, and
// can be read back. Only with a console: the emulator gives one to a program
// whose standard input is a pseudo-terminal, as the test command runs this.
class Console : public ::testing::Test {
protected:
  void SetUp() override {
    screen_.reset(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr));
    if (screen_.get() == INVALID_HANDLE_VALUE)
      GTEST_SKIP() << "no console";
    redirected_.emplace(screen_.get());
  }

  static rt::WriteResult write(std::string_view text) {
    return rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of(text));
  }

  // The screen's first row, without the blanks that fill it out.
  std::wstring first_row() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(screen_.get(), &info) == 0)
      testing_support::fail("GetConsoleScreenBufferInfo");
    std::wstring row(static_cast<std::size_t>(info.dwSize.X), L'\0');
    DWORD read = 0;
    if (ReadConsoleOutputCharacterW(screen_.get(), row.data(),
                                    static_cast<DWORD>(row.size()), {0, 0}, &read) == 0)
      testing_support::fail("ReadConsoleOutputCharacterW");
    row.resize(read);
    row.erase(row.find_last_not_of(L' ') + 1);
    return row;
  }

private:
  Handle screen_;
  std::optional<RedirectedStdout> redirected_; // ends before the screen is closed
};

TEST_F(Console, WritesWholeCharactersAndKeepsACutOneForTheNextWrite) {
  // "h" then the first byte of "é": only "h" is written now.
  auto result = write("[h\xC3");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 2U);
  // The cut byte alone is taken and kept.
  result = write("\xC3");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 1U);
  // Its second half completes it.
  result = write("\xA9]\n");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 1U);
  result = write("]\n");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 2U);
  EXPECT_EQ(first_row(), L"[h\u00e9]");
}

TEST_F(Console, InvalidUtf8IsAnErrorAfterTheValidTextBeforeIt) {
  auto result = write("ok\xFF");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 2U);
  result = write("\xFF\n");
  EXPECT_EQ(result.error, rt::Error::invalid_utf8());
  EXPECT_EQ(write("\n").written, 1U);
  EXPECT_EQ(first_row(), L"ok");
}

TEST_F(Console, LongTextGoesInChunksOfWholeCharacters) {
  // 4095 ASCII bytes and a three-byte character across the 4096-byte mark.
  const std::string text = std::string(4095, '.') + "\xE2\x82\xAC\n";
  const auto first = write(text);
  EXPECT_FALSE(first.error);
  EXPECT_EQ(first.written, 4095U);
  const auto rest = write(std::string_view(text).substr(first.written));
  EXPECT_FALSE(rest.error);
  EXPECT_EQ(rest.written, 4U);
}

} // namespace
