//===-- Global allocation: failure ends the process with a message --------===//
//
// Linked into the program as an object of its own, since nothing names these
// replacements and an archive member would be left out. The runtime itself
// allocates nothing; this catches whatever else does.
//
#include <cstdlib>
#include <new>

#include "runtime/failure.h"

void* operator new(std::size_t size) {
  // malloc(0) may return null; operator new must not.
  if (void* memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  rt::fail_allocation(size);
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

// Callers that ask for null on failure still get it.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}

// Replacements of the global operators: internal linkage would defeat them.
// NOLINTBEGIN(misc-use-internal-linkage)
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/) noexcept {
  std::free(memory);
}
// NOLINTEND(misc-use-internal-linkage)
