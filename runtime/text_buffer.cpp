//===-- Fixed-capacity text builder ---------------------------------------===//
#include "runtime/text_buffer.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace rt {

void TextBuffer::append(std::string_view text) noexcept {
  const std::size_t room = storage_.size() - length_;
  if (text.size() > room) {
    text = text.substr(0, room);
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
    --length_;
    truncated_ = true;
  }
  storage_[length_++] = '\n';
}

} // namespace rt
