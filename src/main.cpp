//===-- The program: greets the world -------------------------------------===//
#include <cstdint>

#include "runtime/print.h"
#include "runtime/start.h"

namespace {

// Passes greet, which prints one constant line, to rt::start and returns the result as the exit
// status.
constexpr rt::Format GREETING("Hello World!\n");

void greet() {
  rt::print(GREETING);
}

} // namespace

int main(int argc, char** argv) {
  return rt::start(greet, static_cast<std::intptr_t>(argc), argv);
}
