// An error's description as a string, for comparing in tests.
#pragma once

#include <array>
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
