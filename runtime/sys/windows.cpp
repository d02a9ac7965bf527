//===-- Windows implementation of the runtime's system interface ----------===//
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <windows.h>
#include <winternl.h>

#include "runtime/sys/sys.h"
#include "runtime/text/utf16.h"

namespace rt::sys {

namespace {

// The console takes UTF-16; one call converts and writes at most this much.
constexpr std::size_t CONSOLE_CHUNK = 4096;
// The system's error texts are a sentence or two.
constexpr std::size_t ERROR_TEXT_UNITS = 512;

// Files and pipes take NtWriteFile, the system call under WriteFile: its
// status tells a write still under way from one that is done, and it takes
// the event and the offset that a handle opened for overlapped I/O needs.
using NtWriteFileFn = NTSTATUS(NTAPI*)(HANDLE file, HANDLE event,
                                       PIO_APC_ROUTINE apc_routine, PVOID apc_context,
                                       PIO_STATUS_BLOCK status_block, PVOID buffer,
                                       ULONG length, PLARGE_INTEGER byte_offset,
                                       PULONG key);
using NtQueryInformationFileFn =
    NTSTATUS(NTAPI*)(HANDLE file, PIO_STATUS_BLOCK status_block, PVOID information,
                     ULONG length, FILE_INFORMATION_CLASS information_class);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS status);
// SetThreadDescription came with Windows 10 version 1607.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR description);

template <typename Fn> Fn look_up(const wchar_t* module, const char* name) {
  // GetProcAddress hands back a generic function pointer, to be taken as the
  // type the function really has; through void (*)(), the type that converts
  // to any other without a warning.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(module), name)));
}

struct NtApi {
  NtWriteFileFn write_file;
  NtQueryInformationFileFn query_information_file;
  RtlNtStatusToDosErrorFn status_to_error;
};

NtApi nt_api_entries;
INIT_ONCE nt_api_once = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK look_up_nt_api(PINIT_ONCE /*once*/, PVOID /*parameter*/,
                             PVOID* /*context*/) {
  nt_api_entries = {
      look_up<NtWriteFileFn>(L"ntdll.dll", "NtWriteFile"),
      look_up<NtQueryInformationFileFn>(L"ntdll.dll", "NtQueryInformationFile"),
      look_up<RtlNtStatusToDosErrorFn>(L"ntdll.dll", "RtlNtStatusToDosError")};
  return TRUE;
}

// Looked up at first use, once, by the system's own one-time initialisation:
// a function-local static would bring the C++ library's guard functions in
// for the same thing.
const NtApi& nt_api() {
  InitOnceExecuteOnce(&nt_api_once, look_up_nt_api, nullptr, nullptr);
  return nt_api_entries;
}

// The start of a character whose other bytes are still to come: a caller
// may cut its text anywhere, the console takes whole characters only.
struct IncompleteUtf8 {
  std::array<std::byte, 4> bytes;
  std::size_t length = 0;
};

// Standard output's, guarded by its stream's lock. Standard error has none:
// its writers, the failure reports, take no lock, and each writes whole
// characters.
IncompleteUtf8 stdout_pending_utf8;

WriteResult os_error(DWORD code) {
  return {.written = 0, .error = Error::os(static_cast<std::int32_t>(code))};
}

WriteResult nt_result(const NtApi& nt, NTSTATUS status,
                      const IO_STATUS_BLOCK& status_block) {
  if (status < 0)
    return os_error(nt.status_to_error(status));
  return {.written = status_block.Information, .error = std::nullopt};
}

// A write that may return while it is still under way, as one to a handle
// opened for overlapped I/O does.
WriteResult write_and_wait(const NtApi& nt, HANDLE handle, PVOID buffer, ULONG length,
                           PLARGE_INTEGER byte_offset) {
  // The write's own event. The handle is signalled when any I/O on it ends,
  // and a parent, its other children and our standard error may share it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr)
    return os_error(GetLastError());
  IO_STATUS_BLOCK status_block{};
  NTSTATUS status = nt.write_file(handle, event, nullptr, nullptr, &status_block, buffer,
                                  length, byte_offset, nullptr);
  if (status == STATUS_PENDING) {
    // Until the event says so, the system may still write the outcome into
    // status_block, in this frame: nothing may leave it before, not even an
    // error.
    if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0)
      fail_fast();
    status = status_block.Status; // NOLINT(cppcoreguidelines-pro-type-union-access)
  }
  CloseHandle(event);
  return nt_result(nt, status, status_block);
}

WriteResult write_file(HANDLE handle, std::span<const std::byte> bytes) {
  const NtApi& nt = nt_api();
  if (nt.write_file == nullptr || nt.query_information_file == nullptr ||
      nt.status_to_error == nullptr)
    return os_error(ERROR_PROC_NOT_FOUND);
  const auto length = static_cast<ULONG>(
      std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max()));
  // The buffer parameter is not const, but a write only reads it.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
  auto* buffer = const_cast<std::byte*>(bytes.data());
  IO_STATUS_BLOCK status_block{};
  FILE_MODE_INFORMATION mode{};
  const NTSTATUS described = nt.query_information_file(handle, &status_block, &mode,
                                                       sizeof(mode), FileModeInformation);
  if (described >= 0 &&
      (mode.Mode & (FILE_SYNCHRONOUS_IO_ALERT | FILE_SYNCHRONOUS_IO_NONALERT)) != 0) {
    // The system waits for the write itself, at the handle's file position.
    const NTSTATUS status =
        nt.write_file(handle, nullptr, nullptr, nullptr, &status_block, buffer, length,
                      nullptr, nullptr);
    return nt_result(nt, status, status_block);
  }
  // Opened for overlapped I/O, a handle has no file position: the bytes go
  // to the end (FILE_WRITE_TO_END_OF_FILE, high part -1). One that the
  // system would not describe, as some systems' consoles, is written to as
  // it is; its own event serves either kind.
  LARGE_INTEGER at_end_of_file{};
  at_end_of_file.QuadPart = -1;
  return write_and_wait(nt, handle, buffer, length,
                        described >= 0 ? &at_end_of_file : nullptr);
}

// Writes `units` to the console and returns how many of the `bytes_read`
// bytes they came from were written.
WriteResult write_units(HANDLE console, std::span<const char16_t> units,
                        std::size_t bytes_read) {
  DWORD accepted = 0;
  if (WriteConsoleW(console, units.data(), static_cast<DWORD>(units.size()), &accepted,
                    nullptr) == 0)
    return os_error(GetLastError());
  if (accepted == units.size())
    return {.written = bytes_read, .error = std::nullopt};
  // Half a surrogate pair on the screen: finish that character, so that the
  // count in bytes is whole and nothing is written twice.
  if (accepted > 0 && units[accepted - 1] >= 0xD800 && units[accepted - 1] <= 0xDBFF) {
    DWORD low_written = 0;
    if (WriteConsoleW(console, &units[accepted], 1, &low_written, nullptr) == 0)
      return os_error(GetLastError());
    accepted += low_written;
  }
  return {.written = text::utf8_length(units.first(accepted)), .error = std::nullopt};
}

// Completes the character begun by the previous write with the first bytes
// of this one.
WriteResult complete_pending(HANDLE console, std::span<const std::byte> bytes,
                             IncompleteUtf8& pending) {
  const std::size_t needed = text::utf8_sequence_length(pending.bytes[0]);
  const std::size_t taken = std::min(needed - pending.length, bytes.size());
  std::copy_n(bytes.begin(), taken,
              pending.bytes.begin() + static_cast<std::ptrdiff_t>(pending.length));
  std::array<char16_t, 2> units;
  const auto converted =
      text::utf8_to_utf16(std::span(pending.bytes).first(pending.length + taken), units);
  if (converted.stop == text::Utf8Stop::TRUNCATED) {
    pending.length += taken;
    return {.written = taken, .error = std::nullopt};
  }
  if (converted.stop != text::Utf8Stop::END) {
    pending.length = 0;
    return {.written = 0, .error = Error::invalid_utf8()};
  }
  const WriteResult result =
      write_units(console, std::span(units).first(converted.units_written), needed);
  if (result.error || result.written == 0)
    return result;
  pending.length = 0;
  return {.written = taken, .error = std::nullopt};
}

// `pending` holds a character cut off at the end of an earlier write; with
// none, such a character is invalid.
WriteResult write_console(HANDLE console, std::span<const std::byte> bytes,
                          IncompleteUtf8* pending) {
  if (pending != nullptr && pending->length != 0)
    return complete_pending(console, bytes, *pending);
  const auto chunk = bytes.first(std::min(bytes.size(), CONSOLE_CHUNK));
  std::array<char16_t, CONSOLE_CHUNK> units;
  const auto converted = text::utf8_to_utf16(chunk, units);
  if (converted.bytes_read != 0)
    return write_units(console, std::span(units).first(converted.units_written),
                       converted.bytes_read);
  if (converted.stop == text::Utf8Stop::TRUNCATED && pending != nullptr) {
    // All we have is the start of one character: keep it for the next write.
    std::ranges::copy(chunk, pending->bytes.begin());
    pending->length = chunk.size();
    return {.written = chunk.size(), .error = std::nullopt};
  }
  return {.written = 0, .error = Error::invalid_utf8()};
}

// True for a console handle that may be written to, whatever else it may be
// asked.
bool takes_console_output(HANDLE handle) {
  DWORD written = 0;
  return WriteConsoleW(handle, L"", 0, &written, nullptr) != 0;
}

} // namespace

WriteResult write(StdStream stream, std::span<const std::byte> bytes) noexcept {
  if (bytes.empty())
    return {};
  const bool is_out = stream == StdStream::STANDARD_OUTPUT;
  // A parent may hand over INVALID_HANDLE_VALUE itself, and then the system
  // sets no error: what GetLastError holds would be stale.
  SetLastError(ERROR_SUCCESS);
  HANDLE handle = GetStdHandle(is_out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A process started without this stream has no handle at all.
  if (handle == nullptr)
    return os_error(ERROR_INVALID_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return os_error(error == ERROR_SUCCESS ? ERROR_INVALID_HANDLE : error);
  }
  IncompleteUtf8* const pending = is_out ? &stdout_pending_utf8 : nullptr;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode) != 0)
    return write_console(handle, bytes, pending);
  const WriteResult result = write_file(handle, bytes);
  // A console handle opened for writing only cannot be asked its mode, and
  // may take no file writes either: before Windows 8 it is no kernel handle
  // at all. Only a failed write asks, so files and pipes pay nothing.
  if (result.error && takes_console_output(handle))
    return write_console(handle, bytes, pending);
  return result;
}

bool is_missing_stream(StdStream /*stream*/, const Error& error) noexcept {
  return error.is_os() && error.os_code() == ERROR_INVALID_HANDLE;
}

std::size_t os_error_text(std::int32_t code, std::span<char> out) noexcept {
  std::array<wchar_t, ERROR_TEXT_UNITS> wide;
  const DWORD wide_length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, wide.data(), static_cast<DWORD>(wide.size()), nullptr);
  if (wide_length == 0)
    return 0;
  // Room for any UTF-16 text of that length, so that the conversion cannot fail
  // for want of space; `out` takes as much as fits.
  std::array<char, 3 * ERROR_TEXT_UNITS> utf8;
  const int converted =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide_length),
                          utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
  if (converted <= 0)
    return 0;
  std::size_t length = std::min(static_cast<std::size_t>(converted), out.size());
  // Never cut a character in two.
  if (std::cmp_less(length, converted)) {
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0U) == 0x80U)
      --length;
  }
  std::copy_n(utf8.begin(), length, out.begin());
  return length;
}

void prepare_process() noexcept {
  // Nothing to do: a write to a closed pipe fails by itself here.
}

void set_thread_description(const char* name) noexcept {
  // Called once per program, so looked up afresh. Windows 10 1607 and
  // Server 2016 export it from KernelBase.dll only; later ones from both.
  auto set_description =
      look_up<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
  if (set_description == nullptr)
    set_description =
        look_up<SetThreadDescriptionFn>(L"kernelbase.dll", "SetThreadDescription");
  if (set_description == nullptr)
    return;
  std::array<wchar_t, 64> wide;
  if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(),
                          static_cast<int>(wide.size())) == 0)
    return;
  (void)set_description(GetCurrentThread(), wide.data());
}

std::uintptr_t current_thread_id() noexcept {
  return GetCurrentThreadId();
}

void fail_fast() noexcept {
  // __fastfail: ends the process at once, bypassing every handler.
  __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_FATAL_APP_EXIT));
  __builtin_unreachable();
}

namespace {

// SRWLOCK_INIT is one null pointer, zero bytes, as Mutex assumes.
constexpr SRWLOCK UNLOCKED = SRWLOCK_INIT;
static_assert(sizeof(SRWLOCK) == sizeof(void*) && UNLOCKED.Ptr == nullptr);

SRWLOCK* native(std::byte* storage) {
  static_assert(sizeof(SRWLOCK) <= sizeof(Mutex));
  return reinterpret_cast<SRWLOCK*>(storage); // NOLINT: opaque storage
}

} // namespace

void Mutex::lock() noexcept {
  AcquireSRWLockExclusive(native(native_.data()));
}

bool Mutex::try_lock() noexcept {
  return TryAcquireSRWLockExclusive(native(native_.data())) != 0;
}

void Mutex::unlock() noexcept {
  ReleaseSRWLockExclusive(native(native_.data()));
}

} // namespace rt::sys
