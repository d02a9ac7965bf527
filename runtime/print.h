//===-- Formatted print to standard output ---------------------*- C++ -*-===//
#pragma once

#include <source_location>
#include <string_view>

namespace rt {

// Declared only: a call to it in a constant evaluation stops the compilation,
// with its name in the compiler's message.
void a_format_template_here_takes_no_argument_slots();

// A format template. This runtime fills no argument slots, so a template is
// literal text, and a brace, which would open a slot, is rejected when the
// program is compiled.
class Format {
public:
  template <std::size_t N>
  consteval Format(const char (&text)[N])
      : text_(text, N - 1) { // NOLINT: implicit by design
    for (const char c : text_) {
      if (c == '{' || c == '}')
        a_format_template_here_takes_no_argument_slots();
    }
  }

  constexpr std::string_view text() const { return text_; }

private:
  std::string_view text_;
};

// Prints `format` to standard output, under the stream's lock for the whole
// print. If the write fails, it reports the failure on standard error, naming
// `location`, and returns to the start routine's failure barrier instead
// (see fail_printing): nothing up to the barrier may hold anything to clean
// up. A print from inside the stream's own write (from its sink) fails too,
// refused, and ends the process through the platform's fail-fast, as does a
// failed print outside the barrier.
void print(Format format,
           std::source_location location = std::source_location::current());

} // namespace rt
