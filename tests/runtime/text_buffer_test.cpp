#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

#include "runtime/text_buffer.h"

namespace {

TEST(TextBuffer, WritesDecimalNumbers) {
  const std::pair<std::int64_t, std::string_view> signed_cases[] = {
      {0, "0"},
      {7, "7"},
      {101, "101"},
      {-1, "-1"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : signed_cases) {
    std::array<char, 32> storage;
    rt::TextBuffer buffer(storage);
    buffer.append_signed_decimal(value);
    EXPECT_EQ(buffer.view(), text);
  }
  std::array<char, 32> storage;
  rt::TextBuffer buffer(storage);
  buffer.append_decimal(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(buffer.view(), "18446744073709551615");
}

TEST(TextBuffer, CutsOffWhatDoesNotFitAndSaysSo) {
  std::array<char, 8> storage;
  rt::TextBuffer buffer(storage);
  buffer.append("Hello");
  EXPECT_FALSE(buffer.truncated());
  buffer.append(" World!");
  buffer.append_decimal(12345);
  EXPECT_EQ(buffer.view(), "Hello Wo");
  EXPECT_TRUE(buffer.truncated());
}

TEST(TextBuffer, EndLineAlwaysEndsWithALineFeed) {
  std::array<char, 6> storage;
  rt::TextBuffer fits(storage);
  fits.append("abc");
  fits.end_line();
  EXPECT_EQ(fits.view(), "abc\n");

  rt::TextBuffer full(storage);
  full.append("abcdefgh");
  full.end_line();
  EXPECT_EQ(full.view(), "abcde\n");
  EXPECT_TRUE(full.truncated());
}

} // namespace
