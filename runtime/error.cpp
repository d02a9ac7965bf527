//===-- Description of a write error -------------------------------------===//
#include "runtime/error.h"

#include <array>
#include <string_view>

#include "runtime/sys/sys.h"
#include "runtime/text_buffer.h"

namespace rt {

namespace {

constexpr std::string_view WRITE_ZERO_TEXT = "failed to write whole buffer";
constexpr std::string_view INVALID_UTF8_TEXT = "invalid UTF-8 in console output";
constexpr std::string_view REENTRANT_WRITE_TEXT =
    "a write to the stream was already under way";
// Used when the system has no text for a number.
constexpr std::string_view UNKNOWN_ERROR_TEXT = "Unknown error";

// System texts end in a line break on some platforms and in a space on others.
constexpr bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The system's text is copied out here, not onto the stack: the failure
// report that describes an error must fit wherever the greeting did.
constinit sys::Mutex os_error_text_lock;
constinit std::array<char, 1024> os_error_text_storage{};

void describe_os_error(std::int32_t code, TextBuffer& out) noexcept {
  os_error_text_lock.lock();
  std::string_view text(os_error_text_storage.data(),
                        sys::os_error_text(code, os_error_text_storage));
  while (!text.empty() && is_white_space(text.back()))
    text.remove_suffix(1);
  out.append(text.empty() ? UNKNOWN_ERROR_TEXT : text);
  os_error_text_lock.unlock();
  out.append(" (os error ");
  out.append_signed_decimal(code);
  out.append(")");
}

} // namespace

void Error::describe(TextBuffer& out) const noexcept {
  switch (kind_) {
  case Kind::OS:
    describe_os_error(code_, out);
    return;
  case Kind::WRITE_ZERO:
    out.append(WRITE_ZERO_TEXT);
    return;
  case Kind::INVALID_UTF8:
    out.append(INVALID_UTF8_TEXT);
    return;
  case Kind::REENTRANT_WRITE:
    out.append(REENTRANT_WRITE_TEXT);
    return;
  }
}

} // namespace rt
