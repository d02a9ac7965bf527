//===-- Fixed-capacity text builder ---------------------------------------===//
#include "runtime/text_buffer.h"

#include <algorithm>
#include <array>

namespace rt {

void TextBuffer::append(std::string_view text) noexcept {
  const std::size_t room = storage_.size() - length_;
  if (text.size() > room) {
    text = text.substr(0, room);
    truncated_ = true;
  }
  std::copy(text.begin(), text.end(),
            storage_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += text.size();
}

void TextBuffer::append_decimal(std::uint64_t value) noexcept {
  std::array<char, 20> digits;
  std::size_t first = digits.size();
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  append(std::string_view(digits.data() + first, digits.size() - first));
}

void TextBuffer::append_signed_decimal(std::int64_t value) noexcept {
  if (value >= 0) {
    append_decimal(static_cast<std::uint64_t>(value));
    return;
  }
  append("-");
  // Negated as unsigned, so that the most negative value has a magnitude.
  append_decimal(0 - static_cast<std::uint64_t>(value));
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
