//===-- The name of the runtime's thread ----------------------------------===//
#include "runtime/thread.h"

#include <atomic>
#include <cstdint>

#include "runtime/sys/sys.h"

namespace rt {

namespace {

// No thread_local: mingw-w64 emulates it, and a thread's first access
// allocates, which the failure report, its reader, must never do.
std::atomic<std::uintptr_t> named_thread = 0;
std::atomic<const char*> thread_name = nullptr;

} // namespace

void name_current_thread(const char* name) noexcept {
  thread_name.store(name, std::memory_order_relaxed);
  named_thread.store(sys::current_thread_id(), std::memory_order_release);
  sys::set_thread_description(name);
}

std::string_view current_thread_name() noexcept {
  if (named_thread.load(std::memory_order_acquire) != sys::current_thread_id())
    return "<unnamed>";
  return thread_name.load(std::memory_order_relaxed);
}

} // namespace rt
