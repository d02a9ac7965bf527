// An error's description as a string, for comparing in tests; and an error
// as a failed comparison shows it.
#pragma once

#include <array>
#include <ostream>
#include <string>

#include "runtime/error.h"
#include "runtime/text_buffer.h"

namespace testing_support {

inline std::string describe(const rt::Error& error) {
  std::array<char, 1024> storage;
  rt::TextBuffer text(storage);
  error.describe(text);
  return std::string(text.view());
}

} // namespace testing_support

namespace rt {

// What the error is, not its bytes: "os error 6" against "os error 0", the
// fixed text of any other kind. An OS error's number alone, without the
// system's text, which a test may have replaced and which says no more.
// GoogleTest finds it in the error's own namespace, by that name.
// NOLINTNEXTLINE(readability-identifier-naming)
inline void PrintTo(const Error& error, std::ostream* out) {
  if (error.is_os())
    *out << "os error " << error.os_code();
  else
    *out << testing_support::describe(error);
}

} // namespace rt
