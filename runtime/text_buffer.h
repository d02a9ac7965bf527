//===-- Fixed-capacity text builder for the failure path -------*- C++ -*-===//
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rt {

// Builds text in caller-provided storage. It never allocates: text that does
// not fit is cut off, never inside a UTF-8 character, and the buffer
// remembers that it was and takes no more text after it.
class TextBuffer {
public:
  explicit TextBuffer(std::span<char> storage) noexcept : storage_(storage) {}

  void append(std::string_view text) noexcept;
  void append_decimal(std::uint64_t value) noexcept;
  void append_signed_decimal(std::int64_t value) noexcept;

  // Ends the text with a line feed, giving up the last character (all of its
  // bytes) if the storage is full, so that a cut-off line is still one line.
  void end_line() noexcept;

  std::string_view view() const noexcept { return {storage_.data(), length_}; }
  bool truncated() const noexcept { return truncated_; }

private:
  std::span<char> storage_;
  std::size_t length_ = 0;
  bool truncated_ = false;
};

} // namespace rt
