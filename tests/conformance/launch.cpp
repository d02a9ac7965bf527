// Starts the program under test the way Windows starts programs.
#include "tests/conformance/launch.h"

#include <array>
#include <cstdint>
#include <shellapi.h>
#include <stdexcept>

#include "tests/conformance/text_output.h"

namespace conformance {

using testing_support::cannot_set_up;
using testing_support::CannotSetUp;
using testing_support::fail;
using testing_support::is_real;
using testing_support::read_file;

namespace {

// Wine takes a while to start a process the first time.
constexpr DWORD EXIT_TIMEOUT_MS = 60'000;

// How often a start that the system refuses with its own internal error
// (ERROR_INTERNAL_ERROR, 1359) is tried before the case cannot run here.
// Nothing of the program has run then: under Wine, the new process ended
// before it had told Wine's server that it was there (now and then its
// loader finds the address it must have taken); on Windows, the system
// failed on its own. A program that Windows will not start (not a program,
// another machine's, a broken manifest) is refused with an error of its
// own, which fails the case.
constexpr int STARTS_TRIED = 3;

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

std::string temporary_folder() {
  std::array<wchar_t, MAX_PATH + 1> folder;
  const DWORD length = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size())
    cannot_set_up("GetTempPathW");
  return to_utf8({folder.data(), length});
}

// Proves that `file` takes PROOF_BYTES after its first `size` bytes, gives
// them back, and drops them again, its position left at `size`; `named`
// says which file it is in the reason if it does not.
void prove_room(HANDLE file, std::uint64_t size, const std::string& named) {
  const std::string bytes = std::to_string(PROOF_BYTES) + " bytes";
  std::string proof(PROOF_BYTES, '\0');
  for (std::size_t i = 0; i < proof.size(); ++i)
    proof[i] = static_cast<char>('a' + (i % 26)); // unlike the zeros of a hole
  // At an explicit offset, as a file opened for overlapped I/O needs.
  const Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(size);           // NOLINT: the system's union
  at.OffsetHigh = static_cast<DWORD>(size >> 32); // NOLINT: the system's union
  at.hEvent = event.get();
  DWORD written = 0;
  if ((WriteFile(file, proof.data(), PROOF_BYTES, nullptr, &at) == 0 &&
       GetLastError() != ERROR_IO_PENDING) ||
      GetOverlappedResult(file, &at, &written, TRUE) == 0)
    cannot_set_up("WriteFile of " + bytes + " to " + named);
  if (written != PROOF_BYTES)
    throw CannotSetUp(named + " took " + std::to_string(written) + " of " + bytes);
  if (read_file(file).substr(size) != proof)
    throw CannotSetUp(named + " gave back other bytes than the " + bytes + " it took");
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof(end)) == 0)
    cannot_set_up("SetFileInformationByHandle dropping " + bytes + " of " + named);
  LARGE_INTEGER left{};
  if (GetFileSizeEx(file, &left) == 0)
    cannot_set_up("GetFileSizeEx of " + named);
  if (left.QuadPart != end.EndOfFile.QuadPart)
    throw CannotSetUp(named + " kept " +
                      std::to_string(left.QuadPart - end.EndOfFile.QuadPart) +
                      " of the " + bytes + " it dropped");
  if (SetFilePointerEx(file, end.EndOfFile, nullptr, FILE_BEGIN) == 0)
    cannot_set_up("SetFilePointerEx in " + named);
}

// The program started last, and its standard error: a second handle to its
// file, which keeps that until it is read, or why there is none.
struct Run {
  Handle process;
  Handle err;
  std::string err_not_kept;
};

std::optional<Run> latest_run;

// A second handle of the test's to `handle`; null where the system refuses.
Handle duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0)
    return Handle();
  return Handle(copy);
}

void keep_run(HANDLE process, HANDLE err) {
  Run run{.process = duplicate(process), .err = Handle(), .err_not_kept = ""};
  // The test's own files are disk files; a pipe, a console or no handle at
  // all is nothing it reads back.
  if (is_real(err) && GetFileType(err) == FILE_TYPE_DISK) {
    run.err = duplicate(err);
    if (!is_real(run.err.get()))
      run.err_not_kept =
          "DuplicateHandle of its file: error " + std::to_string(GetLastError());
  } else {
    run.err_not_kept = "this case gives it none that the test reads back";
  }
  latest_run = std::move(run);
}

} // namespace

Handle create_proven_temporary_file(DWORD flags) {
  Handle file = testing_support::create_temporary_file(flags);
  prove_room(file.get(), 0,
             "a new file in " + temporary_folder() +
                 ", the folder that TMP or TEMP names");
  return file;
}

std::optional<StandardError> take_standard_error_of_latest_run() {
  if (!latest_run)
    return std::nullopt;
  const Run run = std::move(*latest_run);
  latest_run.reset();
  StandardError err;
  if (!is_real(run.err.get())) {
    err.unread = run.err_not_kept;
    return err;
  }
  err.still_running = is_real(run.process.get()) &&
                      WaitForSingleObject(run.process.get(), 0) != WAIT_OBJECT_0;
  try {
    err.text = read_file(run.err.get());
  } catch (const CannotSetUp& refused) {
    err.unread = refused.what();
    return err;
  }
  // Not while it runs, which may still write there.
  if (!err.still_running) {
    try {
      prove_room(run.err.get(), err.text.size(),
                 "its file in " + temporary_folder() + " after the run");
    } catch (const CannotSetUp& refused) {
      err.refused = refused.what();
    }
  }
  return err;
}

void forget_latest_run() {
  latest_run.reset();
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
      cannot_set_up("SetHandleInformation");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = handles.out;
  startup.hStdError = handles.err;
  PROCESS_INFORMATION process{};
  for (int tried = 1;; ++tried) {
    // A line of its own each time: the system may write into it.
    std::wstring line = command_line(arguments);
    if (CreateProcessW(program_path.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process) != 0)
      break;
    const DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR)
      fail("CreateProcessW");
    if (tried == STARTS_TRIED) {
      const std::string what =
          "CreateProcessW of hello.exe, tried " + std::to_string(STARTS_TRIED) + " times";
      SetLastError(error); // as the system left it, whatever making the text did
      cannot_set_up(what);
    }
  }
  CloseHandle(process.hThread);
  keep_run(process.hProcess, handles.err);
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
