// The conformance test's own lines, whole for any text: a console gets them
// as UTF-16, through its wide-character output; a file or pipe as UTF-8.
// (The C runtime's wide streams stop at the first character outside its
// locale, which cuts a path in another script.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace conformance {

enum class Output : std::uint8_t { STANDARD_OUTPUT, STANDARD_ERROR };

void write_text(Output output, std::wstring_view text);
// `text` in UTF-8.
void write_text(Output output, std::string_view text);

// `text` in UTF-8, as the test's messages are.
std::string to_utf8(std::wstring_view text);

} // namespace conformance
