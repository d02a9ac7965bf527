// A sink for tests: records every write and answers as scripted.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"
#include "runtime/sink.h"
#include "tests/support/describe.h" // how a failed comparison shows an error

namespace testing_support {

inline std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

class FakeSink {
public:
  // What the sink does on one call; by default it takes everything.
  struct Answer {
    std::optional<std::size_t> accept_at_most;
    std::optional<rt::Error> error;
  };

  rt::Sink sink() { return {.write_fn = &FakeSink::write, .context = this}; }

  static Answer accept(std::size_t at_most) { return {at_most, std::nullopt}; }
  static Answer fail(rt::Error error) { return {std::nullopt, error}; }

  // Scripts the answer to call number `call`, counted from 0.
  void answer(std::size_t call, Answer answer) { answers_[call] = answer; }

  // Runs inside every write, before it answers.
  std::function<void()> during_write;

  // The bytes offered by each call, in order.
  std::vector<std::string> offered;
  // Everything accepted so far, in order.
  std::string accepted;

private:
  static rt::WriteResult write(void* context, std::span<const std::byte> bytes) noexcept {
    auto& self = *static_cast<FakeSink*>(context);
    const std::size_t call = self.offered.size();
    self.offered.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (self.during_write)
      self.during_write();
    Answer answer;
    if (const auto scripted = self.answers_.find(call); scripted != self.answers_.end())
      answer = scripted->second;
    if (answer.error)
      return {.written = 0, .error = answer.error};
    const std::size_t taken =
        std::min(bytes.size(), answer.accept_at_most.value_or(bytes.size()));
    self.accepted.append(self.offered.back(), 0, taken);
    return {.written = taken, .error = std::nullopt};
  }

  std::map<std::size_t, Answer> answers_;
};

} // namespace testing_support
