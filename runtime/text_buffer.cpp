//===-- Fixed-capacity text builder ---------------------------------------===//
#include "runtime/text_buffer.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace rt {

namespace {

// The most bytes that follow the first of a UTF-8 character.
constexpr std::size_t MAX_CONTINUATION_BYTES = 3;

constexpr bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

} // namespace

void TextBuffer::append(std::string_view text) noexcept {
  // Text after a gap would read as if it followed what is there.
  if (truncated_)
    return;
  const std::size_t room = storage_.size() - length_;
  if (text.size() > room) {
    // Cut before the character that does not fit whole: half a character
    // would make the whole line invalid text.
    std::size_t cut = room;
    for (std::size_t i = 0;
         i < MAX_CONTINUATION_BYTES && cut > 0 && is_continuation_byte(text[cut]); ++i)
      --cut;
    text.remove_suffix(text.size() - cut);
    truncated_ = true;
  }
  std::ranges::copy(text, storage_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += text.size();
}

namespace {

// Room for any 64-bit integer in decimal, sign included.
constexpr std::size_t DECIMAL_CAPACITY = 20;

template <typename Integer> void append_integer(TextBuffer& text, Integer value) {
  std::array<char, DECIMAL_CAPACITY> digits;
  const char* const end =
      std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  text.append(std::string_view(digits.data(), end));
}

} // namespace

void TextBuffer::append_decimal(std::uint64_t value) noexcept {
  append_integer(*this, value);
}

void TextBuffer::append_signed_decimal(std::int64_t value) noexcept {
  append_integer(*this, value);
}

void TextBuffer::end_line() noexcept {
  if (storage_.empty())
    return;
  if (length_ == storage_.size()) {
    // Give up the last character, whole.
    --length_;
    for (std::size_t i = 0; i < MAX_CONTINUATION_BYTES && length_ > 0 &&
                            is_continuation_byte(storage_[length_]);
         ++i)
      --length_;
    truncated_ = true;
  }
  storage_[length_++] = '\n';
}

} // namespace rt
