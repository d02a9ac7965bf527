// The conformance test's own lines, to a console or to a file or pipe.
#include "tests/conformance/text_output.h"

#define WIN32_LEAN_AND_MEAN
#include <string>
#include <windows.h>

namespace conformance {

namespace {

HANDLE handle_of(Output output) {
  return GetStdHandle(output == Output::STANDARD_OUTPUT ? STD_OUTPUT_HANDLE
                                                        : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

std::wstring to_utf16(std::string_view text) {
  std::wstring wide(text.size(), L'\0'); // never more units than bytes
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                          wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

// Loops until all is written or the handle refuses: what a handle will not
// take is nothing the test can tell anybody about.
void write_bytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                  nullptr) == 0 ||
        written == 0)
      return;
    bytes.remove_prefix(written);
  }
}

void write_console(HANDLE handle, std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written,
                      nullptr) == 0 ||
        written == 0)
      return;
    text.remove_prefix(written);
  }
}

} // namespace

std::string to_utf8(std::wstring_view text) {
  std::string narrow(text.size() * 3, '\0'); // at most three bytes a unit
  const int length = WideCharToMultiByte(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
      static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length));
  return narrow;
}

void write_text(Output output, std::wstring_view text) {
  auto* const handle = handle_of(output);
  if (is_console(handle))
    write_console(handle, text);
  else
    write_bytes(handle, to_utf8(text));
}

void write_text(Output output, std::string_view text) {
  auto* const handle = handle_of(output);
  if (is_console(handle))
    write_console(handle, to_utf16(text));
  else
    write_bytes(handle, text);
}

} // namespace conformance
