// libFuzzer target: the UTF-8 to UTF-16 converter against a plain reference
// decoder written from the definition, not from the converter's tables.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "runtime/text/utf16.h"

namespace {

using rt::text::Utf8Stop;

enum class Validity : std::uint8_t { VALID, INCOMPLETE, INVALID };

struct Decoded {
  Validity validity;
  std::size_t length;
  char32_t code_point;
};

// Decodes one whole sequence the long way: length from the lead's high bits,
// continuation bytes 10xxxxxx, then the value must be the shortest form,
// not a surrogate and not past U+10FFFF.
Decoded decode_complete(const std::uint8_t* bytes, std::size_t available) {
  const std::uint8_t lead = bytes[0];
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80)
    return {Validity::VALID, 1, lead};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {Validity::INVALID, 0, 0};
  }
  if (available < length)
    return {Validity::INCOMPLETE, length, 0};
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80)
      return {Validity::INVALID, 0, 0};
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < shortest[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    return {Validity::INVALID, 0, 0};
  return {Validity::VALID, length, value};
}

// A cut-off sequence may be completed if filling its missing bytes with the
// smallest or the largest continuation byte gives a valid one: the values it
// can reach form one range, and the invalid ones lie at its ends.
bool can_be_completed(const std::uint8_t* bytes, std::size_t available,
                      std::size_t length) {
  for (const std::uint8_t filler : {std::uint8_t{0x80}, std::uint8_t{0xBF}}) {
    std::array<std::uint8_t, 4> whole{};
    for (std::size_t i = 0; i < length; ++i)
      whole[i] = i < available ? bytes[i] : filler;
    // A byte already present that is no continuation spoils every filling.
    if (decode_complete(whole.data(), length).validity == Validity::VALID)
      return true;
  }
  return false;
}

struct Expected {
  std::vector<char16_t> units;
  std::size_t bytes_read = 0;
  Utf8Stop stop = Utf8Stop::END;
};

Expected reference(const std::uint8_t* data, std::size_t size, std::size_t room) {
  Expected expected;
  std::size_t at = 0;
  while (at < size) {
    const Decoded decoded = decode_complete(data + at, size - at);
    if (decoded.validity == Validity::INCOMPLETE) {
      expected.stop = can_be_completed(data + at, size - at, decoded.length)
                          ? Utf8Stop::TRUNCATED
                          : Utf8Stop::INVALID;
      return expected;
    }
    if (decoded.validity == Validity::INVALID) {
      expected.stop = Utf8Stop::INVALID;
      return expected;
    }
    const std::size_t units = decoded.code_point > 0xFFFF ? 2 : 1;
    if (room - expected.units.size() < units) {
      expected.stop = Utf8Stop::OUTPUT_FULL;
      return expected;
    }
    if (units == 1) {
      expected.units.push_back(static_cast<char16_t>(decoded.code_point));
    } else {
      const char32_t offset = decoded.code_point - 0x10000;
      expected.units.push_back(static_cast<char16_t>(0xD800 | (offset >> 10)));
      expected.units.push_back(static_cast<char16_t>(0xDC00 | (offset & 0x3FF)));
    }
    at += decoded.length;
    expected.bytes_read = at;
  }
  return expected;
}

void check(bool condition) {
  if (!condition)
    std::abort();
}

} // namespace

// The entry point libFuzzer calls, by that name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks how much output room there is; the rest is text.
  const std::size_t room = data[0] % 2 == 0 ? size * 2 : data[0] / 2;
  const std::span text(reinterpret_cast<const std::byte*>(data + 1), size - 1);
  std::vector<char16_t> out(room);
  const auto result = rt::text::utf8_to_utf16(text, out);
  const Expected expected = reference(data + 1, size - 1, room);

  check(result.stop == expected.stop);
  check(result.bytes_read == expected.bytes_read);
  check(std::vector<char16_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(
                                                             result.units_written)) ==
        expected.units);
  check(rt::text::utf8_length(std::span(out).first(result.units_written)) ==
        result.bytes_read);
  return 0;
}
