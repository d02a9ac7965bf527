//===-- The name of the runtime's thread -----------------------*- C++ -*-===//
#pragma once

#include <string_view>

namespace rt {

// Records `name` (a string that outlives the thread) as the calling thread's
// name for failure reports, and offers it to the system as the thread's
// description where that is harmless. The program has one thread, so one
// record is kept: naming another thread replaces it, and any thread but the
// one named last is reported as unnamed.
void name_current_thread(const char* name) noexcept;

// The name recorded for the calling thread, or "<unnamed>".
std::string_view current_thread_name() noexcept;

} // namespace rt
