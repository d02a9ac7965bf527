/*
 * Checks the text an rt::Error writes about itself, both in full and into a buffer too small for
 * it.
 */
#include <array>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>

#include "runtime/error.h"
#include "runtime/text_buffer.h"
#include "tests/support/describe.h"

namespace {

using testing_support::describe;

TEST(Error, DescribesItself) {
  // For the os errors the wording is the C library's, and the numbers are Linux's: EPIPE 32,
  // ENOSPC 28, EIO 5.
  const std::pair<rt::Error, std::string> cases[] = {
      {rt::Error::os(EPIPE), "Broken pipe (os error 32)"},
      {rt::Error::os(ENOSPC), "No space left on device (os error 28)"},
      {rt::Error::os(EIO), "Input/output error (os error 5)"},
      // The system's own text for numbers it does not know.
      {rt::Error::os(99999), "Unknown error 99999 (os error 99999)"},
      {rt::Error::os(-1), "Unknown error -1 (os error -1)"},
      {rt::Error::write_zero(), "failed to write whole buffer"},
      {rt::Error::invalid_utf8(), "invalid UTF-8 in console output"},
      {rt::Error::reentrant_write(), "a write to the stream was already under way"},
  };
  for (const auto& [error, text] : cases)
    EXPECT_EQ(describe(error), text);
}

TEST(Error, DescriptionIsCutRatherThanOverflowing) {
  // Ten bytes for a text of 37: the first ten are kept, and truncated() tells that the rest was
  // cut off.
  std::array<char, 10> storage;
  rt::TextBuffer text(storage);
  rt::Error::os(ENOSPC).describe(text);
  EXPECT_EQ(text.view(), "No space l");
  EXPECT_TRUE(text.truncated());
}

} // namespace
