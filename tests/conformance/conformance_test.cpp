// hello.exe started as Windows starts programs, with each kind of standard
// output that Windows makes: files, the NUL device, anonymous and named
// pipes, a console, nothing at all. Needs Windows only, so one executable
// checks a real Windows machine and Wine alike: error numbers and the
// report's shape are asserted, never a system's wording.
#include <array>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "tests/conformance/case_report.h"
#include "tests/conformance/launch.h"

namespace conformance {
namespace {

using testing_support::cannot_set_up;
using testing_support::CannotSetUp;
using testing_support::create_overlapped_pipe;
using testing_support::OverlappedPipe;
using testing_support::read_file;
using testing_support::read_to_end;
using testing_support::unique_pipe_name;

constexpr std::string_view GREETING = "Hello World!\n";

// Where the greeting's print is named in a report: the repository's path.
constexpr std::string_view LOCATION = "', src/main\\.cpp:[0-9]+:[0-9]+\n";

struct Outcome {
  DWORD exit_code;
  std::string err; // what reached standard error
};

// Runs the program with `out` as its standard output and a new file as its
// standard error.
Outcome run_with_output(HANDLE out, const std::vector<std::wstring>& arguments = {}) {
  const Handle err = create_proven_temporary_file();
  const Handle process = start({.out = out, .err = err.get()}, arguments);
  const DWORD exit_code = wait_for_exit(process.get());
  return {exit_code, read_file(err.get())};
}

// What a case saw, kept in the test's XML report, from which
// tests/why_not_printf.sh writes the README's table of how programs fare.
void record(const char* key, const std::string& value) {
  ::testing::Test::RecordProperty(key, value);
}

void record_outcome(DWORD exit_code, const std::string& err) {
  record("exit_code", std::to_string(exit_code));
  record("reported", err.empty() ? "no" : "yes");
}

void record_received(const std::string& received) {
  if (received == GREETING)
    record("received", "greeting");
  else if (received == "Hello World!\r\n")
    record("received", "greeting with CR LF");
  else
    record("received",
           received.empty() ? "nothing" : std::to_string(received.size()) + " bytes");
}

// A greeting that failed with a system error: the report, with the system's
// text as it stands, less its trailing white space, and the error's number.
const std::regex& os_error_report() {
  static const std::regex pattern("thread 'main' panicked at 'failed printing to stdout: "
                                  "(.*\\S) \\(os error (-?[0-9]+)\\)" +
                                  std::string(LOCATION));
  return pattern;
}

// Broken pipe, "being closed", not connected: what a pipe without a reader
// answers, depending on how it lost it.
bool is_closed_pipe_error(long error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
         error == ERROR_PIPE_NOT_CONNECTED;
}

struct Pipe {
  Handle read;
  Handle write;
};

Pipe create_pipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (CreatePipe(&read, &write, nullptr, 0) == 0)
    cannot_set_up("CreatePipe");
  return {Handle(read), Handle(write)};
}

// An anonymous pipe whose reading end is gone before the program starts.
Handle closed_pipe() {
  Pipe pipe = create_pipe();
  pipe.read.reset();
  return std::move(pipe.write);
}

// The program writes into the client end, the test reads the server end.
OverlappedPipe create_waiting_pipe() {
  return create_overlapped_pipe(PIPE_ACCESS_INBOUND, GENERIC_WRITE);
}

// Reads what an overlapped pipe has, waiting for at least a byte; empty once
// its writers are gone.
std::string read_overlapped_some(HANDLE pipe) {
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::array<char, 64> chunk;
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  DWORD read = 0;
  if (ReadFile(pipe, chunk.data(), static_cast<DWORD>(chunk.size()), nullptr,
               &overlapped) == 0 &&
      GetLastError() != ERROR_IO_PENDING)
    return {};
  if (GetOverlappedResult(pipe, &overlapped, &read, TRUE) == 0)
    return {};
  return {chunk.data(), read};
}

// Reads an overlapped pipe until its writers are gone.
std::string read_overlapped_to_end(HANDLE pipe) {
  std::string text;
  for (std::string part; !(part = read_overlapped_some(pipe)).empty();)
    text += part;
  return text;
}

// A non-blocking named pipe whose buffer is already full, so that a write
// takes nothing and returns at once. The program gets `writer`.
struct FullPipe {
  Handle writer;
  Handle reader; // never reads
};

FullPipe create_full_pipe() {
  const std::wstring name = unique_pipe_name();
  Handle writer(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 1, 1, 0, nullptr));
  if (writer.get() == INVALID_HANDLE_VALUE)
    cannot_set_up("CreateNamedPipeW");
  Handle reader(
      CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (reader.get() == INVALID_HANDLE_VALUE)
    cannot_set_up("CreateFileW of a named pipe's client end");
  const std::string filler(1024, '.');
  for (int attempt = 0; attempt < 100'000; ++attempt) {
    DWORD written = 0;
    if (WriteFile(writer.get(), filler.data(), attempt < 64 ? 1024 : 1, &written,
                  nullptr) == 0)
      cannot_set_up("WriteFile filling a pipe");
    if (written == 0)
      return {std::move(writer), std::move(reader)};
  }
  throw CannotSetUp("a pipe of one byte that never filled up");
}

// A second handle to the same object, with only `access`.
Handle duplicate_with_access(HANDLE handle, DWORD access) {
  HANDLE duplicate = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &duplicate,
                      access, FALSE, 0) == 0)
    cannot_set_up("DuplicateHandle");
  return Handle(duplicate);
}

// A screen buffer of the test's own console, fresh and empty, so that what
// the program draws can be read back from it exactly; INVALID_HANDLE_VALUE
// without a console.
Handle new_screen_buffer() {
  return Handle(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CONSOLE_TEXTMODE_BUFFER, nullptr));
}

constexpr std::string_view NO_CONSOLE =
    "no console: run this from a console window to include this case";

// What a fresh screen buffer shows once the program has drawn on it: its
// first row, as wide as the buffer, and where its cursor is.
struct Drawn {
  std::wstring row;
  COORD cursor;

  // The greeting as one line, and nothing else on the screen: the line
  // feed took the cursor to the next line's start.
  bool is_the_greeting_alone() const {
    return row.starts_with(L"Hello World!") &&
           row.find_first_not_of(L' ', 12) == std::wstring::npos && cursor.X == 0 &&
           cursor.Y == 1;
  }
};

Drawn read_screen(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(screen, &info) == 0)
    cannot_set_up("GetConsoleScreenBufferInfo");
  std::wstring row(static_cast<std::size_t>(info.dwSize.X), L'\0');
  DWORD read = 0;
  if (ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                  {0, 0}, &read) == 0)
    cannot_set_up("ReadConsoleOutputCharacterW");
  row.resize(read);
  return {row, info.dwCursorPosition};
}

void expect_the_greeting_alone(const Drawn& drawn) {
  EXPECT_EQ(drawn.cursor.X, 0) << "the line feed moved the cursor";
  EXPECT_EQ(drawn.cursor.Y, 1) << "one line";
  EXPECT_TRUE(drawn.row.starts_with(L"Hello World!"));
  EXPECT_EQ(drawn.row.find_first_not_of(L' ', 12), std::wstring::npos)
      << "only the greeting";
}

TEST(Conformance, ADiskFileReceivesExactlyTheGreeting) {
  run_case([] {
    const Handle out = create_proven_temporary_file();
    const Outcome outcome = run_with_output(out.get());
    const std::string received = read_file(out.get());
    record_outcome(outcome.exit_code, outcome.err);
    record_received(received);
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_EQ(received, GREETING) << "13 bytes: no CR, no NUL";
    EXPECT_EQ(outcome.err, "");
  });
}

TEST(Conformance, TheNulDeviceTakesTheGreeting) {
  run_case([] {
    const Handle nul(CreateFileW(L"NUL", GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE)
      cannot_set_up("CreateFileW of NUL");
    const Outcome outcome = run_with_output(nul.get());
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_EQ(outcome.err, "");
  });
}

TEST(Conformance, AnAnonymousPipeCarriesExactlyTheGreeting) {
  run_case([] {
    Pipe pipe = create_pipe();
    const Handle err = create_proven_temporary_file();
    const Handle process = start({.out = pipe.write.get(), .err = err.get()});
    pipe.write.reset(); // the program holds the only writing end now
    EXPECT_EQ(read_to_end(pipe.read.get()), GREETING);
    EXPECT_EQ(wait_for_exit(process.get()), 0U);
    EXPECT_EQ(read_file(err.get()), "");
  });
}

TEST(Conformance, APipeWithoutReaderIsReportedAndEndsWith101) {
  run_case([] {
    const Handle out = closed_pipe();
    const Outcome outcome = run_with_output(out.get());
    record_outcome(outcome.exit_code, outcome.err);
    EXPECT_EQ(outcome.exit_code, 101U);
    std::smatch report;
    ASSERT_TRUE(std::regex_match(outcome.err, report, os_error_report()));
    EXPECT_TRUE(is_closed_pipe_error(std::stol(report[2]))) << report[2];
  });
}

TEST(Conformance, AHandleWithoutWriteAccessIsReportedAndEndsWith101) {
  run_case([] {
    // There is a standard output, so the greeting is lost, not dropped.
    const Handle writable = create_proven_temporary_file();
    const Handle out = duplicate_with_access(writable.get(), GENERIC_READ);
    const Outcome outcome = run_with_output(out.get());
    EXPECT_EQ(outcome.exit_code, 101U);
    std::smatch report;
    ASSERT_TRUE(std::regex_match(outcome.err, report, os_error_report()));
    EXPECT_EQ(report[2], "5") << "access denied";
    EXPECT_EQ(read_file(writable.get()), "");
  });
}

// Waits, within a limit, until the program's write is under way: its bytes
// are in the pipe but not yet read.
bool wait_for_pending_bytes(HANDLE reader, HANDLE process) {
  const auto pending = [reader] {
    DWORD available = 0;
    return PeekNamedPipe(reader, nullptr, 0, nullptr, &available, nullptr) != 0 &&
           available > 0;
  };
  // Polled, as a pipe signals nothing when bytes arrive; between polls, the
  // program's end, after which none can come, is waited for.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (pending())
      return true;
    if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0)
      return pending();
  }
  return false;
}

// Longer than a program that takes a pending write for a failed or finished
// one needs to report and end.
constexpr DWORD GIVE_UP_ON_A_WRITE_MS = 1000;

TEST(Conformance, AWriteThatMustWaitForItsReaderIsWaitedFor) {
  run_case([] {
    {
      // The set-up really makes a write of the greeting wait.
      const OverlappedPipe probe = create_waiting_pipe();
      const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      OVERLAPPED overlapped{};
      overlapped.hEvent = event.get();
      const bool pending =
          WriteFile(probe.client.get(), GREETING.data(),
                    static_cast<DWORD>(GREETING.size()), nullptr, &overlapped) == 0 &&
          GetLastError() == ERROR_IO_PENDING;
      if (!pending)
        throw CannotSetUp(
            "a write of the greeting to a pipe of one byte does not wait here");
      CancelIo(probe.client.get());
    }
    OverlappedPipe pipe = create_waiting_pipe();
    const Handle err = create_proven_temporary_file();
    const Handle process = start({.out = pipe.client.get(), .err = err.get()});
    pipe.client.reset();
    // Nobody reads yet: once its write is under way, the program must wait
    // for it, not end, however long that takes.
    ASSERT_TRUE(wait_for_pending_bytes(pipe.server.get(), process.get()))
        << "the program's write never reached the pipe";
    const bool still_running =
        WaitForSingleObject(process.get(), GIVE_UP_ON_A_WRITE_MS) == WAIT_TIMEOUT;
    const std::string received = read_overlapped_to_end(pipe.server.get());
    const DWORD exit_code = wait_for_exit(process.get());
    const std::string reported = read_file(err.get());
    record("waited", still_running ? "yes" : "no");
    record_outcome(exit_code, reported);
    record_received(received);
    EXPECT_TRUE(still_running) << "the program ended before its greeting was read";
    EXPECT_EQ(received, GREETING);
    EXPECT_EQ(exit_code, 0U);
    EXPECT_EQ(reported, "");
  });
}

TEST(Conformance, AFileOpenedForOverlappedIoReceivesExactlyTheGreeting) {
  run_case([] {
    // Such a handle has no file position: each write says where it goes.
    const Handle out = create_proven_temporary_file(FILE_FLAG_OVERLAPPED);
    const Outcome outcome = run_with_output(out.get());
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_EQ(read_file(out.get()), GREETING);
    EXPECT_EQ(outcome.err, "");
  });
}

// The server end's handle is shared by the test and the program, as a
// parent shares its own handle with a child: one file object, which the
// system signals whenever any I/O on it ends. The program writes into it,
// and the test reads the greeting at the client end.
OverlappedPipe create_shared_pipe() {
  return create_overlapped_pipe(PIPE_ACCESS_DUPLEX, GENERIC_READ | GENERIC_WRITE);
}

// An I/O of the test's own on `handle`, with no event, so that its end
// signals the handle, as the documentation says.
void complete_an_io_of_our_own(HANDLE handle, HANDLE other_end) {
  std::array<char, 1> byte{};
  OVERLAPPED read{};
  if (ReadFile(handle, byte.data(), 1, nullptr, &read) == 0 &&
      GetLastError() != ERROR_IO_PENDING)
    cannot_set_up("ReadFile of the shared pipe");
  OVERLAPPED written{};
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  written.hEvent = event.get();
  DWORD moved = 0;
  if (WriteFile(other_end, "x", 1, nullptr, &written) == 0 &&
      GetLastError() != ERROR_IO_PENDING)
    cannot_set_up("WriteFile to the shared pipe");
  if (GetOverlappedResult(other_end, &written, &moved, TRUE) == 0 ||
      GetOverlappedResult(handle, &read, &moved, TRUE) == 0)
    cannot_set_up("GetOverlappedResult of the test's own I/O on the shared pipe");
}

TEST(Conformance, AWriteWaitsForItsOwnEndNotForAnotherIoOnTheSameHandle) {
  run_case([] {
    // Standard error the same pipe as well, or a file of its own.
    for (const bool shared_err : {false, true}) {
      SCOPED_TRACE(shared_err ? "standard error the same pipe" : "standard error a file");
      OverlappedPipe pipe = create_shared_pipe();
      const Handle err_file = create_proven_temporary_file();
      const Handle process =
          start({.out = pipe.server.get(),
                 .err = shared_err ? pipe.server.get() : err_file.get()});
      ASSERT_TRUE(wait_for_pending_bytes(pipe.client.get(), process.get()))
          << "the program's write never reached the pipe";
      complete_an_io_of_our_own(pipe.server.get(), pipe.client.get());
      // The program's handles are the pipe's last: when they are gone, so is
      // whatever of the greeting was not written.
      pipe.server.reset();
      // The handle is signalled, but the program's write has not ended: it
      // must go on waiting, not take its write for failed or done.
      const bool still_running =
          WaitForSingleObject(process.get(), GIVE_UP_ON_A_WRITE_MS) == WAIT_TIMEOUT;
      EXPECT_TRUE(still_running)
          << "the program ended while its greeting was still unread";
      std::string received;
      while (received.size() < GREETING.size()) {
        const std::string part = read_overlapped_some(pipe.client.get());
        if (part.empty())
          break;
        received += part;
      }
      EXPECT_EQ(received, GREETING);
      EXPECT_EQ(wait_for_exit(process.get()), 0U);
      if (!shared_err) {
        EXPECT_EQ(read_file(err_file.get()), "");
      }
    }
  });
}

TEST(Conformance, AConsoleHandleOpenedForWritingOnlyShowsTheGreeting) {
  run_case([] {
    const Handle screen = new_screen_buffer();
    if (screen.get() == INVALID_HANDLE_VALUE)
      GTEST_SKIP() << NO_CONSOLE;
    // The console cannot be asked its mode through such a handle.
    const Handle out = duplicate_with_access(screen.get(), GENERIC_WRITE);
    const Outcome outcome = run_with_output(out.get());
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_EQ(outcome.err, "");
    expect_the_greeting_alone(read_screen(screen.get()));
  });
}

TEST(Conformance, AWriteThatTakesNothingIsReportedAndEndsWith101) {
  run_case([] {
    const FullPipe pipe = create_full_pipe();
    const Outcome outcome = run_with_output(pipe.writer.get());
    record_outcome(outcome.exit_code, outcome.err);
    EXPECT_EQ(outcome.exit_code, 101U);
    EXPECT_TRUE(std::regex_match(
        outcome.err,
        std::regex(
            "thread 'main' panicked at 'failed printing to stdout: failed to write "
            "whole buffer" +
            std::string(LOCATION))));
  });
}

TEST(Conformance, WithoutStandardOutputNothingIsWrittenAndItSucceeds) {
  run_case([] {
    // Null is a parent that gave no handle; INVALID_HANDLE_VALUE one that
    // passed the value itself, which leaves no error for the program to find.
    for (HANDLE out : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
      SCOPED_TRACE(out == nullptr ? "null" : "INVALID_HANDLE_VALUE");
      const Outcome outcome = run_with_output(out);
      if (out == nullptr)
        record_outcome(outcome.exit_code, outcome.err);
      EXPECT_EQ(outcome.exit_code, 0U);
      EXPECT_EQ(outcome.err, "");
    }
  });
}

// A standard output on which the greeting fails, and what must stay open
// for as long as it is used.
struct FailingOutput {
  Handle out;
  Handle kept_open;
};

FailingOutput closed_pipe_output() {
  return {closed_pipe(), Handle()};
}

FailingOutput full_pipe_output() {
  FullPipe pipe = create_full_pipe();
  return {std::move(pipe.writer), std::move(pipe.reader)};
}

TEST(Conformance, AFailedGreetingEndsWith101EvenWhenStandardErrorIsUnusableToo) {
  run_case([] {
    struct Case {
      const char* name;
      FailingOutput (*make_out)();
      Handle (*make_err)();
    };
    const Case cases[] = {
        {"no standard error", closed_pipe_output, [] { return Handle(nullptr); }},
        {"INVALID_HANDLE_VALUE", closed_pipe_output,
         [] { return Handle(INVALID_HANDLE_VALUE); }},
        {"a pipe without reader", closed_pipe_output, closed_pipe},
        {"a write that takes nothing, and no standard error", full_pipe_output,
         [] { return Handle(nullptr); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const FailingOutput out = c.make_out();
      const Handle err = c.make_err();
      const Handle process = start({.out = out.out.get(), .err = err.get()});
      EXPECT_EQ(wait_for_exit(process.get()), 101U);
    }
  });
}

TEST(Conformance, CommandLinesOfAnyShapeChangeNothing) {
  run_case([] {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"--help"},
        {L"-v", L"--version", L"/?"},
        {L""},
        {L"\"quoted\"", L"a \"b\" c", L"\"", L"\"\""},
        {L"C:\\path\\", L"back\\\\slashes\\\\", L"\\\"", L"ends with \\"},
        {L"{}", L"%s%n%x", L"%PATH%", L"^&|<>"},
        {L"h\u00e9llo", L"\u20ac", L"\U0001F600", L"\u65e5\u672c\u8a9e"},
        {L"tab\there", L"line\nfeed"},
    };
    for (const auto& arguments : cases) {
      const std::wstring line = command_line(arguments);
      SCOPED_TRACE(std::string(line.begin(), line.end()));
      ASSERT_EQ(parse_command_line(line), arguments) << "the test's own quoting";
      const Handle out = create_proven_temporary_file();
      const Outcome outcome = run_with_output(out.get(), arguments);
      EXPECT_EQ(outcome.exit_code, 0U);
      EXPECT_EQ(read_file(out.get()), GREETING);
      EXPECT_EQ(outcome.err, "");
    }
  });
}

TEST(Conformance, ACommandLineNearTheSystemsLimitChangesNothing) {
  run_case([] {
    // Windows takes 32,767 characters with the terminating NUL; Wine somewhat
    // fewer. The longest line the system accepts, down to a floor, is tried.
    constexpr std::size_t LIMIT = 32'766;
    constexpr std::size_t FLOOR = 30'000;
    const std::size_t fixed = command_line({L""}).size() - 2; // the name and a space
    for (std::size_t length = LIMIT; length >= FLOOR; length -= 256) {
      const std::vector<std::wstring> arguments = {std::wstring(length - fixed, L'x')};
      ASSERT_EQ(command_line(arguments).size(), length);
      const Handle out = create_proven_temporary_file();
      Outcome outcome{};
      try {
        outcome = run_with_output(out.get(), arguments);
      } catch (const std::system_error& refused) {
        const int error = refused.code().value();
        if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_PARAMETER)
          continue; // too long for this system
        throw;
      }
      RecordProperty("command_line_length", static_cast<int>(length));
      EXPECT_EQ(outcome.exit_code, 0U) << length << " characters";
      EXPECT_EQ(read_file(out.get()), GREETING);
      EXPECT_EQ(outcome.err, "");
      return;
    }
    throw CannotSetUp("the system refused every command line of at least " +
                      std::to_string(FLOOR) + " characters");
  });
}

TEST(Conformance, TheConsoleShowsTheGreetingAsOneLine) {
  run_case([] {
    const Handle screen = new_screen_buffer();
    if (screen.get() == INVALID_HANDLE_VALUE)
      GTEST_SKIP() << NO_CONSOLE;
    const Outcome outcome = run_with_output(screen.get());
    record_outcome(outcome.exit_code, outcome.err);
    EXPECT_EQ(outcome.exit_code, 0U);
    EXPECT_EQ(outcome.err, "");
    const Drawn drawn = read_screen(screen.get());
    record("shown", drawn.is_the_greeting_alone() ? "the line" : "something else");
    expect_the_greeting_alone(drawn);
  });
}

} // namespace
} // namespace conformance
