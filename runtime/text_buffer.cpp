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

void TextBuffer::append_decimal(std::int64_t value) noexcept {
  // Works on the magnitude as unsigned so that the most negative value has one.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  std::array<char, 20> digits;
  std::size_t first = digits.size();
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    append("-");
  append(std::string_view(digits.data() + first, digits.size() - first));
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
