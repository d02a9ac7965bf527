//===-- Failure of a print: its report and the way out --------------------===//
#include "runtime/failure.h"

#include <array>

#include "runtime/barrier.h"
#include "runtime/sink.h"
#include "runtime/sys/sys.h"
#include "runtime/text_buffer.h"
#include "runtime/thread.h"

namespace rt {

namespace {

// Long enough for any system error text; a longer line is cut, not lost.
constexpr std::size_t REPORT_CAPACITY = 2048;

// Not on the stack: wherever a stack limit leaves room for the greeting, it
// must leave room for the report, and on the way to the greeting the loader
// is what takes the most.
constinit sys::Mutex report_lock;
constinit std::array<char, REPORT_CAPACITY> report_storage{};

WriteResult write_to_stderr_handle(void* /*context*/,
                                   std::span<const std::byte> bytes) noexcept {
  return sys::write(sys::StdStream::STANDARD_ERROR, bytes);
}

// Unbuffered: nothing may stand between a dying program and its last words.
// Errors are ignored, as standard error is all there is left to tell them on.
void write_stderr(std::string_view text) noexcept {
  (void)write_all(Sink{.write_fn = write_to_stderr_handle},
                  std::as_bytes(std::span(text)));
}

void report_print_failure(std::string_view stream_label, const Error& error,
                          const std::source_location& location) noexcept {
  report_lock.lock();
  TextBuffer line(report_storage);
  line.append("thread '");
  line.append(current_thread_name());
  line.append("' panicked at 'failed printing to ");
  line.append(stream_label);
  line.append(": ");
  error.describe(line);
  line.append("', ");
  line.append(location.file_name());
  line.append(":");
  line.append_decimal(location.line());
  line.append(":");
  line.append_decimal(location.column());
  line.end_line();
  write_stderr(line.view());
  report_lock.unlock();
}

} // namespace

void fail_printing(std::string_view stream_label, const Error& error,
                   const std::source_location& location) noexcept {
  report_print_failure(stream_label, error, location);
  // A re-entrant write was refused by the stream's own write, up the stack,
  // which has yet to release its lock: leaving for the barrier would skip
  // that.
  if (is_inside_barrier() && error != Error::reentrant_write())
    leave_for_barrier();
  sys::fail_fast();
}

} // namespace rt
