//===-- A program whose text ends without a line feed ---------------------===//
// Standard output keeps what follows the last line feed until the start
// routine's clean-up at the end: only that writes this program's text
// (tests/end_flush.sh checks that it does, once).
#include <cstdint>

#include "runtime/print.h"
#include "runtime/start.h"

namespace {

void greet_without_line_feed() {
  rt::print("Hello");
  rt::print(" World!");
}

} // namespace

int main(int argc, char** argv) {
  return rt::start(greet_without_line_feed, static_cast<std::intptr_t>(argc), argv);
}
