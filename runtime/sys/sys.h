//===-- The operating system, as the runtime needs it ----------*- C++ -*-===//
//
// Implemented once per platform, in posix.cpp or windows.cpp; the build picks
// one. Plain types only: no system header leaks through here.
//
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/sink.h"

namespace rt::sys {

enum class StdStream : std::uint8_t { STANDARD_OUTPUT, STANDARD_ERROR };

// One write to standard output or standard error, asked of the system anew
// each time; never cached, never closed. It may accept fewer bytes than given.
// An interrupted write is retried, not reported.
WriteResult write(StdStream stream, std::span<const std::byte> bytes) noexcept;

// True when `error`, from a write to `stream`, means that the process has no
// such stream: it was started without it. Called after a failed write only,
// as it may ask the system about the stream.
bool is_missing_stream(StdStream stream, const Error& error) noexcept;

// Writes the system's text for an error number, in UTF-8, to `out` and
// returns its length; 0 if the system has none. Untrimmed, possibly cut off.
std::size_t os_error_text(std::int32_t code, std::span<char> out) noexcept;

// Process set-up before the program runs: failed writes must come back as
// errors, not end the process.
void prepare_process() noexcept;

// Offers `name` to the system as the current thread's description where that
// is harmless. Best effort: absence or failure is ignored.
void set_thread_description(const char* name) noexcept;

// A non-zero number that tells the calling thread from every other live one.
std::uintptr_t current_thread_id() noexcept;

// Ends the process at once, skipping all clean-up.
[[noreturn]] void fail_fast() noexcept;

// The platform's plain, non-recursive mutex.
class Mutex {
public:
  // Zeroed storage is the unlocked state of the mutex on both platforms this
  // runtime has, so a Mutex needs no code to create or destroy and can be
  // constant-initialised. windows.cpp checks SRWLOCK_INIT as it compiles;
  // glibc's initialiser, a union, can be read only at run time, by a test.
  constexpr Mutex() noexcept = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;

private:
  // Room for the largest native mutex (glibc's on x86-64); each platform file
  // checks that its own fits.
  alignas(8) std::array<std::byte, 40> native_{};
};

} // namespace rt::sys
