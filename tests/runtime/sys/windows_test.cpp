// The Windows system layer against real handles: files, pipes, no handle at
// all, and the console (when the tests run on one).
#include "runtime/sys/sys.h"

#define WIN32_LEAN_AND_MEAN
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <windows.h>

#include "runtime/failure.h"
#include "runtime/stdout.h"
#include "tests/support/describe.h"
#include "tests/support/fake_sink.h"
#include "tests/support/import_patch.h"
#include "tests/support/std_handle.h"

namespace {

using rt::sys::StdStream;
using testing_support::bytes_of;
using testing_support::describe;
using testing_support::ImportPatch;
using testing_support::RedirectedStdout;

// The system's error numbers as the runtime reports them. Named outside any
// test macro: inside one, the headers' lower-case suffix (6L) draws a
// warning that no comment can reach.
constexpr rt::Error INVALID_HANDLE = rt::Error::os(ERROR_INVALID_HANDLE);
constexpr rt::Error NOT_ENOUGH_MEMORY = rt::Error::os(ERROR_NOT_ENOUGH_MEMORY);
constexpr rt::Error DISK_FULL = rt::Error::os(ERROR_DISK_FULL);

TEST(WindowsSys, AFileReceivesTheBytesAsTheyAre) {
  std::array<wchar_t, MAX_PATH> directory;
  std::array<wchar_t, MAX_PATH> path;
  ASSERT_NE(GetTempPathW(MAX_PATH, directory.data()), 0U);
  ASSERT_NE(GetTempFileNameW(directory.data(), L"hel", 0, path.data()), 0U);
  HANDLE file = CreateFileW(path.data(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    const RedirectedStdout redirected(file);
    const auto result =
        rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of("Hello World!\n"));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.written, 13U);
  }
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::array<char, 32> contents{};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &read,
                       nullptr));
  EXPECT_EQ(std::string_view(contents.data(), read), "Hello World!\n") << "no CR added";
  CloseHandle(file);
  DeleteFileW(path.data());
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

TEST(WindowsSys, ThreadIdsAndTheMutexWork) {
  EXPECT_NE(rt::sys::current_thread_id(), 0U);
  rt::sys::Mutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  EXPECT_FALSE(mutex.try_lock());
  mutex.unlock();
  mutex.lock();
  mutex.unlock();
}

TEST(WindowsSysDeathTest, AllocationFailureEndsThroughFailFast) {
  // A fail-fast exit is reported as a stack buffer overrun, whatever its code.
  EXPECT_EXIT(rt::fail_allocation(1024),
              ::testing::ExitedWithCode(static_cast<int>(STATUS_STACK_BUFFER_OVERRUN)),
              "memory allocation of 1024 bytes failed");
}

// Only when standard output is a console: the emulator offers one on a
// pseudo-terminal, and the test command runs this program on one.
class Console : public ::testing::Test {
protected:
  void SetUp() override {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0)
      GTEST_SKIP() << "standard output is not a console";
  }

  static rt::WriteResult write(std::string_view text) {
    return rt::sys::write(StdStream::STANDARD_OUTPUT, bytes_of(text));
  }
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
}

TEST_F(Console, InvalidUtf8IsAnErrorAfterTheValidTextBeforeIt) {
  auto result = write("ok\xFF");
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.written, 2U);
  result = write("\xFF\n");
  EXPECT_EQ(result.error, rt::Error::invalid_utf8());
  EXPECT_EQ(write("\n").written, 1U);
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
