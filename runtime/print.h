//===-- Formatted print to standard output ---------------------*- C++ -*-===//
#pragma once

#include <source_location>
#include <string_view>

namespace rt {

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
        throw "a format template here takes no argument slots";
    }
  }

  constexpr std::string_view text() const { return text_; }

private:
  std::string_view text_;
};

// Prints `format` to standard output, under the stream's lock for the whole
// print. If the write fails, it reports the failure on standard error, naming
// `location`, and throws Failure, which only the start routine catches. A
// print from inside the stream's own write (from its sink, which cannot
// throw) fails too, refused, and its Failure ends the process through
// std::terminate.
void print(Format format,
           std::source_location location = std::source_location::current());

} // namespace rt
