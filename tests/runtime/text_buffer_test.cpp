/*
 * Appends text and numbers to a TextBuffer over a small fixed array, then checks the view and the
 * truncated flag. The tests cover the extreme 64-bit numbers, text longer than the storage, and
 * the line feed that must find a place even in a full buffer. The final table repeats the cuts
 * with multi-byte characters, which have to be kept or dropped whole.
 */
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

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
    // A fresh buffer for each number, because appending would otherwise join it to the one before.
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
  // "Hello" and " Wo" have already filled the 8 bytes, so no digit gets in.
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

  // Starts empty over the same array, which overwrites what the first buffer's view showed. Six
  // letters fit, then the line feed takes the place of the "f".
  rt::TextBuffer full(storage);
  full.append("abcdefgh");
  full.end_line();
  EXPECT_EQ(full.view(), "abcde\n");
  EXPECT_TRUE(full.truncated());
}

// A report cut off in the middle of a character would be invalid UTF-8 as a
// whole, and a console would take none of it.
TEST(TextBuffer, NeverCutsACharacterInTwo) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::vector<std::string_view> appended;
    // Set only in rows whose text fills the capacity exactly, so that the line feed has to
    // displace something. The truncated check below relies on this.
    bool end_line;
    std::string_view expected;
  };
  // A row without a line feed must either fill its capacity or lose text, since the check below
  // takes a shorter result as a sign of truncation. In "appended after a cut", one byte is free
  // after "abc", yet the later "d" is not taken: nothing follows a gap.
  const Case cases[] = {
      {"two-byte character that does not fit", 4, {"abc\xC3\xA9"}, false, "abc"},
      {"three-byte character that does not fit", 4, {"ab\xE2\x82\xAC"}, false, "ab"},
      {"four-byte character that does not fit", 5, {"ab\xF0\x9F\x98\x80"}, false, "ab"},
      {"a character that fits exactly", 5, {"abc\xC3\xA9"}, false, "abc\xC3\xA9"},
      {"appended after a cut", 4, {"abc\xC3\xA9", "d"}, false, "abc"},
      {"line feed displaces a two-byte character", 4, {"ab\xC3\xA9"}, true, "ab\n"},
      {"line feed displaces a four-byte character",
       6,
       {"a\xF0\x9F\x98\x80x"},
       true,
       "a\xF0\x9F\x98\x80\n"},
      {"line feed displaces the last of several",
       7,
       {"\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
       true,
       "\xC3\xA9\xC3\xA9\n"},
      {"stray continuation bytes are cut as bytes",
       4,
       {"\x80\x80\x80\x80\x80"},
       false,
       "\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 8> storage;
    rt::TextBuffer buffer{std::span(storage).first(c.capacity)};
    for (const auto text : c.appended)
      buffer.append(text);
    if (c.end_line)
      buffer.end_line();
    EXPECT_EQ(buffer.view(), c.expected);
    // Whatever was given up, a character or the line's last, is told.
    EXPECT_EQ(buffer.truncated(), c.expected.size() < c.capacity || c.end_line);
  }
}

} // namespace
