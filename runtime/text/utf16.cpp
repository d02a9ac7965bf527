//===-- UTF-8 to UTF-16, for the console ----------------------------------===//
#include "runtime/text/utf16.h"

namespace rt::text {

namespace {

// Converts UTF-8 to UTF-16 one whole character at a time, and measures UTF-16 back in UTF-8 bytes.
// The lead byte alone picks a rule giving the sequence's length and the range of its second byte;
// utf8_to_utf16 checks the bytes against it before it writes any unit. Both counts move only after
// a character is stored, so at any stop they mark a character boundary from which a caller can
// resume.
struct SequenceRule {
  std::size_t length;
  // The second byte's range is narrower after some leads: that is what rules
  // out overlong forms, surrogates and values past U+10FFFF.
  std::uint8_t second_min;
  std::uint8_t second_max;
};

constexpr std::uint8_t CONTINUATION_MIN = 0x80;
constexpr std::uint8_t CONTINUATION_MAX = 0xBF;

constexpr SequenceRule rule_for(std::uint8_t lead) {
  if (lead < 0x80)
    return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF)
    return {2, CONTINUATION_MIN, CONTINUATION_MAX};
  if (lead == 0xE0)
    return {3, 0xA0, CONTINUATION_MAX};
  if (lead == 0xED)
    return {3, CONTINUATION_MIN, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF)
    return {3, CONTINUATION_MIN, CONTINUATION_MAX};
  if (lead == 0xF0)
    return {4, 0x90, CONTINUATION_MAX};
  if (lead >= 0xF1 && lead <= 0xF3)
    return {4, CONTINUATION_MIN, CONTINUATION_MAX};
  if (lead == 0xF4)
    return {4, CONTINUATION_MIN, 0x8F};
  // What is left is 0x80 to 0xC1 and 0xF5 upwards: continuation bytes, leads that could start only
  // overlong forms, and leads past U+10FFFF.
  return {0, 0, 0};
}

// Indexed by sequence length. Entry 0 is a filler, as length 0 is turned away before the lookup.
constexpr char32_t LEAD_PAYLOAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};

} // namespace

std::size_t utf8_sequence_length(std::byte lead) noexcept {
  return rule_for(static_cast<std::uint8_t>(lead)).length;
}

Utf16Conversion utf8_to_utf16(std::span<const std::byte> utf8,
                              std::span<char16_t> utf16) noexcept {
  std::size_t read = 0;
  std::size_t written = 0;
  while (read < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[read]);
    const SequenceRule rule = rule_for(lead);
    if (rule.length == 0)
      return {read, written, Utf8Stop::INVALID};
    char32_t code_point = lead & LEAD_PAYLOAD_MASK[rule.length];
    for (std::size_t i = 1; i < rule.length; ++i) {
      // Tested byte by byte, so a bad byte wins over a short input: E0 80 is INVALID, E0 A0 alone
      // is TRUNCATED.
      if (read + i == utf8.size())
        return {read, written, Utf8Stop::TRUNCATED};
      const auto byte = static_cast<std::uint8_t>(utf8[read + i]);
      const std::uint8_t min = i == 1 ? rule.second_min : CONTINUATION_MIN;
      const std::uint8_t max = i == 1 ? rule.second_max : CONTINUATION_MAX;
      if (byte < min || byte > max)
        return {read, written, Utf8Stop::INVALID};
      code_point = (code_point << 6) | (byte & 0x3FU);
    }
    const std::size_t units = code_point > 0xFFFF ? 2 : 1;
    // Cannot wrap: written never passes utf16.size().
    if (utf16.size() - written < units)
      return {read, written, Utf8Stop::OUTPUT_FULL};
    if (units == 1) {
      utf16[written] = static_cast<char16_t>(code_point);
    } else {
      // U+1F600 gives offset 0xF600, hence the units 0xD83D and 0xDE00.
      const char32_t offset = code_point - 0x10000;
      utf16[written] = static_cast<char16_t>(0xD800 + (offset >> 10));
      utf16[written + 1] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
    written += units;
    read += rule.length;
  }
  return {read, written, Utf8Stop::END};
}

std::size_t utf8_length(std::span<const char16_t> utf16) noexcept {
  std::size_t length = 0;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      length += 1;
    } else if (unit < 0x800) {
      length += 2;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == utf16.size())
        break;
      length += 4;
      // Steps over the low surrogate, already counted in the pair's four bytes.
      ++i;
    } else {
      length += 3;
    }
  }
  return length;
}

} // namespace rt::text
