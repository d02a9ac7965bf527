//===-- Line-buffered writer over a sink ----------------------------------===//
#include "runtime/line_writer.h"

#include <algorithm>

namespace rt {

namespace {

constexpr std::byte LINE_FEED{'\n'};

} // namespace

std::optional<Error> LineWriter::write(std::span<const std::byte> bytes) noexcept {
  const auto last_line_feed = std::ranges::find(bytes.rbegin(), bytes.rend(), LINE_FEED);
  if (last_line_feed == bytes.rend()) {
    // Less than a line: a line completed by an earlier write goes out first,
    // so that it is not held back behind text that may never end.
    if (auto error = flush_if_completed_line())
      return error;
    return write_buffered(bytes);
  }
  const auto lines_size = static_cast<std::size_t>(bytes.rend() - last_line_feed);
  const auto lines = bytes.first(lines_size);
  const auto tail = bytes.subspan(lines_size);
  if (length_ == 0) {
    if (auto error = rt::write_all(sink_, lines).error)
      return error;
  } else {
    // Joining the lines to what is buffered saves a write.
    if (auto error = write_buffered(lines))
      return error;
    if (auto error = flush_buffer())
      return error;
  }
  return write_buffered(tail);
}

std::optional<Error> LineWriter::flush_buffer() noexcept {
  const WriteResult result = rt::write_all(sink_, buffered());
  // Code re-entered from the sink may have dropped the buffer meanwhile.
  if (result.written >= length_) {
    length_ = 0;
    return result.error;
  }
  // Whatever the sink accepted must not be sent twice. (The ranges overlap,
  // and may coincide: no std::copy here.)
  std::shift_left(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length_),
                  static_cast<std::ptrdiff_t>(result.written));
  length_ -= result.written;
  return result.error;
}

void LineWriter::drop_buffer() noexcept {
  buffer_ = {};
  length_ = 0;
}

void LineWriter::append_unchecked(std::span<const std::byte> bytes) noexcept {
  std::ranges::copy(bytes, buffer_.begin() + static_cast<std::ptrdiff_t>(length_));
  length_ += bytes.size();
}

std::optional<Error>
LineWriter::write_buffered(std::span<const std::byte> bytes) noexcept {
  if (bytes.size() < spare_capacity()) {
    append_unchecked(bytes);
    return std::nullopt;
  }
  if (bytes.size() > spare_capacity()) {
    if (auto error = flush_buffer())
      return error;
  }
  if (bytes.size() >= buffer_.size())
    return rt::write_all(sink_, bytes).error;
  append_unchecked(bytes);
  return std::nullopt;
}

std::optional<Error> LineWriter::flush_if_completed_line() noexcept {
  if (length_ != 0 && buffer_[length_ - 1] == LINE_FEED)
    return flush_buffer();
  return std::nullopt;
}

} // namespace rt
