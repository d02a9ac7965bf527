/*
 * Feeds small UTF-8 inputs to the converter and checks three results together: the UTF-16 units
 * written, the bytes read and the reason for stopping. A table drives the parameterized test, and
 * two separate tests put a multi-byte character across a 4096 limit, once in the input and once in
 * the output. The last tests cover the helpers that count UTF-8 bytes, from UTF-16 units or from a
 * lead byte. Throughout, a character is converted whole or left unread.
 */
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/text/utf16.h"
#include "tests/support/fake_sink.h"

namespace {

using rt::text::Utf8Stop;
using testing_support::bytes_of;

struct ConversionCase {
  const char* name;
  // Built from a literal, so it ends at the first NUL: an input that contains U+0000 would need an
  // explicit length.
  std::string utf8;
  // Counted in UTF-16 units, not bytes or characters: a character above U+FFFF takes two.
  std::size_t output_room;
  std::u16string expected;
  // Unless the stop is END, this is the offset at which the unconverted character starts: "a\xC3"
  // gives 1.
  std::size_t bytes_read;
  Utf8Stop stop;
};

void PrintTo( // NOLINT(readability-identifier-naming): GoogleTest looks it up by name
    const ConversionCase& c, std::ostream* out) {
  *out << c.name;
}

class Utf8ToUtf16 : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToUtf16, ConvertsWholeCharactersOnly) {
  const ConversionCase& c = GetParam();
  std::vector<char16_t> out(c.output_room, u'?');
  const auto result = rt::text::utf8_to_utf16(bytes_of(c.utf8), out);
  EXPECT_EQ(std::u16string(out.data(), result.units_written), c.expected);
  EXPECT_EQ(result.bytes_read, c.bytes_read);
  EXPECT_EQ(result.stop, c.stop);
}

// In "Limits", characters of 1, 2, 2, 3, 3 and 4 bytes make 15 bytes and 7 units. The same two
// bytes, E2 82, are TRUNCATED at the end of the input but INVALID when "z" follows. Each name
// becomes part of a test name, so it must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    ::testing::Values(
        ConversionCase{"Ascii", "Hello World!\n", 16, u"Hello World!\n", 13,
                       Utf8Stop::END},
        ConversionCase{"Empty", "", 4, u"", 0, Utf8Stop::END},
        ConversionCase{"TwoThreeAndFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 8,
                       u"\u00E9\u20AC\U0001F600", 9, Utf8Stop::END},
        ConversionCase{"Limits",
                       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 8,
                       u"\u007F\u0080\u07FF\u0800\uFFFF\U0010FFFF", 15, Utf8Stop::END},
        ConversionCase{"SurrogatePairNeedsTwoUnitsOfRoom", "a\xF0\x9F\x98\x80", 2, u"a",
                       1, Utf8Stop::OUTPUT_FULL},
        ConversionCase{"OutputFull", "abc", 2, u"ab", 2, Utf8Stop::OUTPUT_FULL},
        ConversionCase{"TruncatedTwoByte", "a\xC3", 4, u"a", 1, Utf8Stop::TRUNCATED},
        ConversionCase{"TruncatedThreeByte", "a\xE2\x82", 4, u"a", 1,
                       Utf8Stop::TRUNCATED},
        ConversionCase{"TruncatedFourByte", "\xF0\x9F\x98", 4, u"", 0,
                       Utf8Stop::TRUNCATED},
        ConversionCase{"StrayContinuation", "a\x80z", 4, u"a", 1, Utf8Stop::INVALID},
        ConversionCase{"BadContinuation", "\xC3(", 4, u"", 0, Utf8Stop::INVALID},
        ConversionCase{"CutSequenceFollowedByMore", "\xE2\x82z", 4, u"", 0,
                       Utf8Stop::INVALID},
        ConversionCase{"OverlongTwoByte", "\xC0\xAF", 4, u"", 0, Utf8Stop::INVALID},
        ConversionCase{"OverlongThreeByte", "\xE0\x80\xAF", 4, u"", 0, Utf8Stop::INVALID},
        ConversionCase{"OverlongFourByte", "\xF0\x80\x80\xAF", 4, u"", 0,
                       Utf8Stop::INVALID},
        ConversionCase{"EncodedSurrogate", "\xED\xA0\x80", 4, u"", 0, Utf8Stop::INVALID},
        ConversionCase{"BeyondUnicode", "\xF4\x90\x80\x80", 4, u"", 0, Utf8Stop::INVALID},
        // An invalid start is known at once: never reported as truncated.
        ConversionCase{"InvalidPrefixAtTheEnd", "\xE0\x80", 4, u"", 0, Utf8Stop::INVALID},
        ConversionCase{"NeverALead", "\xFF", 4, u"", 0, Utf8Stop::INVALID}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Utf8ToUtf16, StopsBeforeACharacterCutAtAChunkBoundary) {
  // 4095 ASCII bytes, then a euro sign across the 4096-byte mark.
  const std::string text = std::string(4095, 'a') + "\xE2\x82\xAC";
  std::vector<char16_t> out(4096);
  // The text has 4098 bytes, so the chunk ends after the first byte of the euro sign. One output
  // unit is still free, which leaves the input as the reason to stop.
  const auto chunk = bytes_of(text).first(4096);
  const auto result = rt::text::utf8_to_utf16(chunk, out);
  EXPECT_EQ(result.bytes_read, 4095U);
  EXPECT_EQ(result.units_written, 4095U);
  EXPECT_EQ(result.stop, Utf8Stop::TRUNCATED);
}

TEST(Utf8ToUtf16, KeepsAPairWholeAtTheUnitLimit) {
  // 4095 units of room are used, then an emoji needs two more.
  const std::string text = std::string(4095, 'a') + "\xF0\x9F\x98\x80";
  // One unit is left after the letters, and the surrogate pair needs two. All four bytes of the
  // emoji are present, so the stop is OUTPUT_FULL and not TRUNCATED.
  std::vector<char16_t> out(4096);
  const auto result = rt::text::utf8_to_utf16(bytes_of(text), out);
  EXPECT_EQ(result.units_written, 4095U);
  EXPECT_EQ(result.bytes_read, 4095U);
  EXPECT_EQ(result.stop, Utf8Stop::OUTPUT_FULL);
}

TEST(Utf8Length, CountsTheBytesThatUnitsCameFrom) {
  EXPECT_EQ(rt::text::utf8_length(std::u16string_view(u"Hello")), 5U);
  EXPECT_EQ(rt::text::utf8_length(std::u16string_view(u"\u00E9\u20AC\U0001F600")), 9U);
  // A high surrogate without its partner counts for nothing, so the "a" alone makes the 1.
  const char16_t high_surrogate_only[] = {u'a', 0xD83D};
  EXPECT_EQ(rt::text::utf8_length(high_surrogate_only), 1U);
}

TEST(Utf8SequenceLength, ComesFromTheLeadByte) {
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{'a'}), 1U);
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{0xC3}), 2U);
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{0xE2}), 3U);
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{0xF0}), 4U);
  // Zero marks a byte that cannot start a character: 0x80 is a continuation byte, and 0xC1 could
  // only begin an overlong form.
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{0x80}), 0U);
  EXPECT_EQ(rt::text::utf8_sequence_length(std::byte{0xC1}), 0U);
}

} // namespace
