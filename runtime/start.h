//===-- The start routine: runs the program, returns its status -*- C++ -*-===//
#pragma once

#include <cstdint>

namespace rt {

inline constexpr std::int32_t EXIT_STATUS_OK = 0;
inline constexpr std::int32_t EXIT_STATUS_FAILURE = 101;

// Runs `body` as the program: names the calling thread "main", calls `body`
// inside the failure barrier, to which a failed print returns (so `body` may
// hold nothing to clean up across a print), cleans up standard output once,
// and returns EXIT_STATUS_OK, or EXIT_STATUS_FAILURE if `body` failed. The
// arguments are taken as handed to the process and not looked at.
std::int32_t start(void (*body)(), std::intptr_t argc, const char* const* argv);

} // namespace rt
