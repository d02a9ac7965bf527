//===-- UTF-8 to UTF-16, for the console -----------------------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rt::text {

// Why a conversion stopped.
enum class Utf8Stop : std::uint8_t {
  END,         // all input converted
  OUTPUT_FULL, // the next character's units do not fit
  TRUNCATED,   // the input ends inside a character that more bytes may complete
  INVALID,     // the next bytes are not UTF-8
};

struct Utf16Conversion {
  std::size_t bytes_read;
  std::size_t units_written;
  Utf8Stop stop;
};

// Converts whole characters of `utf8` into `utf16`, from the start, until one
// of the Utf8Stop reasons. Never splits a character and never guesses: an
// overlong form, a surrogate, a value past U+10FFFF or a stray continuation
// byte is INVALID. Never allocates or throws.
Utf16Conversion utf8_to_utf16(std::span<const std::byte> utf8,
                              std::span<char16_t> utf16) noexcept;

// The number of bytes of the UTF-8 sequence that `lead` starts, or 0 if no
// sequence starts with it.
std::size_t utf8_sequence_length(std::byte lead) noexcept;

// The length in UTF-8 of `utf16`, a prefix of what utf8_to_utf16 produced: how
// many input bytes those units stand for. A trailing high surrogate without
// its partner stands for nothing yet.
std::size_t utf8_length(std::span<const char16_t> utf16) noexcept;

} // namespace rt::text
