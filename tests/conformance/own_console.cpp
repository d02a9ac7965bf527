// The last line of a conformance test started in a window of its own.
#include "tests/conformance/own_console.h"

#define WIN32_LEAN_AND_MEAN
#include <array>
#include <string_view>
#include <windows.h>

#include "tests/conformance/text_output.h"

namespace conformance {

namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool has_console_of_its_own() {
  // The count of the processes on this console, whatever the room given for
  // their ids: a shell that started this one is among them.
  DWORD first = 0;
  return GetConsoleProcessList(&first, 1) == 1 && is_console(STD_INPUT_HANDLE) &&
         is_console(STD_OUTPUT_HANDLE);
}

} // namespace

void wait_for_enter_if_own_console() {
  if (!has_console_of_its_own())
    return;
  write_text(Output::STANDARD_OUTPUT,
             std::wstring_view(L"Press Enter to close this window.\n"));
  // The console's line input hands over a line once Enter ends it.
  auto* const input = GetStdHandle(STD_INPUT_HANDLE);
  std::array<wchar_t, 256> line;
  DWORD read = 0;
  while (ReadConsoleW(input, line.data(), static_cast<DWORD>(line.size()), &read,
                      nullptr) != 0 &&
         read != 0) {
    if (std::wstring_view(line.data(), read).find_first_of(L"\r\n") !=
        std::wstring_view::npos)
      return;
  }
}

} // namespace conformance
