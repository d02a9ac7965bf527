//===-- The failure barrier -----------------------------------------------===//
//
// The compilers' own non-local jump, not a C++ exception: throwing one
// allocates, and the unwinder it needs is larger than the rest of the program.
// Not the C library's longjmp either, which on Windows unwinds the frames
// between through the system's unwinder: this one restores the frame and
// stack pointers and jumps.
//
#include "runtime/barrier.h"

#include <array>
#include <atomic>
#include <cstdint>

#include "runtime/sys/sys.h"

namespace rt {

namespace {

// What __builtin_setjmp saves: five words, whatever the target.
constinit std::array<void*, 5> jump_buffer{};
// The thread inside the barrier's body, or 0. Only that thread writes
// jump_buffer, or jumps through it.
constinit std::atomic<std::uintptr_t> holder = 0;

} // namespace

bool call_inside_barrier(void (*body)()) noexcept {
  std::uintptr_t none = 0;
  // Acquire and release: the previous holder's writes to jump_buffer come
  // before this one's.
  if (!holder.compare_exchange_strong(none, sys::current_thread_id(),
                                      std::memory_order_acquire)) {
    body();
    return true;
  }
  // Comes back a second time, with 1, from leave_for_barrier. Nothing of
  // this frame is read then: the jump restores only its frame and stack.
  if (__builtin_setjmp(jump_buffer.data()) != 0) {
    holder.store(0, std::memory_order_release);
    return false;
  }
  body();
  holder.store(0, std::memory_order_release);
  return true;
}

bool is_inside_barrier() noexcept {
  // Only this thread stores its own id here, so a relaxed load that sees it
  // is proof, and any other value proves the opposite.
  return holder.load(std::memory_order_relaxed) == sys::current_thread_id();
}

void leave_for_barrier() noexcept {
  // In a function of its own, known not to return: a sanitizer then forgets
  // what it knew of the frames abandoned.
  __builtin_longjmp(jump_buffer.data(), 1);
}

} // namespace rt
