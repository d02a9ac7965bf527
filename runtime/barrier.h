//===-- The failure barrier: where a failed print comes back to -*- C++ -*-===//
#pragma once

namespace rt {

// Calls `body` inside the process's failure barrier: returns true when `body`
// returned, false when a failure came back to the barrier from inside it (see
// leave_for_barrier). The program has one thread, so the process has one
// barrier, held by the thread that set it until its body ends. Set again
// while held, it stays as it is: on the holding thread, failures still come
// back to it; on another, that body runs without one.
//
// `body` must not throw. The noexcept below is not enforced: the runtime is
// built without exceptions, so nothing here stops one on its way out, and
// it would leave the barrier held, with a jump into a frame gone for the
// next failed print. Instead the runtime's users are built without them
// too (runtime/CMakeLists.txt), so that a throw in a body does not compile.
// An exception from code built with them (the C++ library's, say) that
// nothing catches still ends the process where it is thrown; only a handler
// above the barrier, such as GoogleTest's around a unit test, lets one by.
bool call_inside_barrier(void (*body)()) noexcept;

// True when the calling thread is inside the barrier's body.
bool is_inside_barrier() noexcept;

// Returns to the barrier the calling thread is inside (is_inside_barrier()
// must hold), abandoning every frame between: nothing in them runs again,
// destructors included, so none of them may hold anything to clean up.
[[noreturn]] void leave_for_barrier() noexcept;

} // namespace rt
