//===-- Formatted print to standard output --------------------------------===//
#include "runtime/print.h"

#include <span>

#include "runtime/failure.h"
#include "runtime/stdout.h"

namespace rt {

void print(Format format, std::source_location location) {
  // write_stdout has given back its own hold on the stream's lock before fail_printing, which may
  // jump past destructors.
  if (const auto error = write_stdout(std::as_bytes(std::span(format.text()))))
    fail_printing("stdout", *error, location);
}

} // namespace rt
