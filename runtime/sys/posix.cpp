//===-- POSIX implementation of the runtime's system interface ------------===//
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

#include "runtime/sys/sys.h"

namespace rt::sys {

namespace {

// strerror_r comes in two forms: the XSI one fills the buffer and returns 0;
// the GNU one returns the text, which may be a static string it did not copy.
[[maybe_unused]] std::size_t copy_error_text(int result, std::span<char> out) {
  if (result != 0)
    return 0;
  return std::strlen(out.data());
}

std::size_t copy_error_text(const char* text, std::span<char> out) {
  const std::string_view view(text);
  const std::size_t length = std::min(view.size(), out.size() - 1);
  if (text != out.data())
    std::copy_n(view.begin(), length, out.begin());
  out[length] = '\0';
  return length;
}

// glibc's PTHREAD_MUTEX_INITIALIZER is all zero bytes, as Mutex assumes.
pthread_mutex_t* native(std::byte* storage) {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(Mutex));
  static_assert(alignof(pthread_mutex_t) <= alignof(Mutex));
  return reinterpret_cast<pthread_mutex_t*>(storage); // NOLINT: opaque storage
}

int descriptor_of(StdStream stream) {
  return stream == StdStream::STANDARD_OUTPUT ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

WriteResult write(StdStream stream, std::span<const std::byte> bytes) noexcept {
  const int fd = descriptor_of(stream);
  // Larger counts are implementation-defined; the caller loops for the rest.
  const std::size_t count = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
  for (;;) {
    const ssize_t written = ::write(fd, bytes.data(), count);
    if (written >= 0)
      return {.written = static_cast<std::size_t>(written), .error = std::nullopt};
    if (errno != EINTR)
      return {.written = 0, .error = Error::os(errno)};
  }
}

bool is_missing_stream(StdStream stream, const Error& error) noexcept {
  if (!error.is_os() || error.os_code() != EBADF)
    return false;
  // EBADF also answers a descriptor that is open, but not for writing (for
  // reading only, or for neither, as ioctl-only descriptors are): the stream
  // is there and what was written is lost, so that is reported. One open for
  // writing now can only have been closed at the time of the write.
  const int flags = fcntl(descriptor_of(stream), F_GETFL); // NOLINT: variadic
  if (flags < 0)
    return true;
  const int access_mode = flags & O_ACCMODE;
  return access_mode == O_WRONLY || access_mode == O_RDWR;
}

std::size_t os_error_text(std::int32_t code, std::span<char> out) noexcept {
  if (out.empty())
    return 0;
  out[0] = '\0';
  return copy_error_text(strerror_r(code, out.data(), out.size()), out);
}

void prepare_process() noexcept {
  // A write to a pipe nobody reads, or past the file size limit, must fail
  // with EPIPE or EFBIG, to be reported, rather than kill us with SIGPIPE or
  // SIGXFSZ, whatever disposition we inherited. Blocked rather than ignored:
  // one call for both, and nothing here ever unblocks them, so they are
  // never delivered.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGPIPE);
  sigaddset(&blocked, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

void set_thread_description(const char* /*name*/) noexcept {
  // Deliberately nothing: naming the main thread renames the whole process
  // as ps and top show it. The name lives on in failure reports only.
}

std::uintptr_t current_thread_id() noexcept {
  static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));
  return static_cast<std::uintptr_t>(pthread_self());
}

void fail_fast() noexcept {
  std::abort();
}

void Mutex::lock() noexcept {
  pthread_mutex_lock(native(native_.data()));
}

bool Mutex::try_lock() noexcept {
  return pthread_mutex_trylock(native(native_.data())) == 0;
}

void Mutex::unlock() noexcept {
  pthread_mutex_unlock(native(native_.data()));
}

} // namespace rt::sys
