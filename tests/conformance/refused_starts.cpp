// Linked into a build of the conformance test, never into the one that
// ships: its CreateProcessW replaced through the import table by one that
// refuses starts with the system's internal error (ERROR_INTERNAL_ERROR,
// 1359), as Wine now and then does (see launch.cpp), and otherwise starts
// the program. HELLO_REFUSED_STARTS says which it refuses: "first", the
// first try of each start (every other call), or "all". At the end it says
// on standard error how many calls it refused, of how many.
#define WIN32_LEAN_AND_MEAN
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <windows.h>

#include "tests/support/import_patch.h"

namespace refused_starts {
namespace {

using testing_support::ImportPatch;

// Whether every try is refused, or the first of each start only.
bool all_refused_by_environment() noexcept {
  std::array<wchar_t, 16> value{};
  const DWORD length = GetEnvironmentVariableW(L"HELLO_REFUSED_STARTS", value.data(),
                                               static_cast<DWORD>(value.size()));
  const std::wstring_view named(value.data(), length < value.size() ? length : 0);
  if (named == L"first")
    return false;
  if (named == L"all")
    return true;
  // The test's own mistake, which it cannot go on from.
  (void)std::fputs("refused_starts: HELLO_REFUSED_STARTS must be first or all\n", stderr);
  std::abort();
}

class Starts {
public:
  Starts() = default;
  Starts(const Starts&) = delete;
  Starts& operator=(const Starts&) = delete;
  ~Starts() {
    const std::string said = "refused_starts: refused " + std::to_string(refused_) +
                             " of " + std::to_string(calls_) +
                             " calls of CreateProcessW\n";
    (void)std::fputs(said.c_str(), stderr);
  }

  // Whether the call now made is one to refuse.
  bool refuse_next() {
    ++calls_;
    const bool refuse = all_ || calls_ % 2 == 1;
    if (refuse)
      ++refused_;
    return refuse;
  }

private:
  bool all_ = all_refused_by_environment();
  int calls_ = 0;
  int refused_ = 0;
};

Starts starts;

BOOL WINAPI create_process(LPCWSTR application, LPWSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                           DWORD flags, LPVOID environment, LPCWSTR current_directory,
                           LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information);

// Replaced before anything runs. Without that import the build is broken,
// and ending before any case says so.
const ImportPatch PATCH( // NOLINT(bugprone-throwing-static-initialization)
    "KERNEL32.dll", "CreateProcessW", reinterpret_cast<const void*>(&create_process));

BOOL WINAPI create_process(LPCWSTR application, LPWSTR command_line,
                           LPSECURITY_ATTRIBUTES process_attributes,
                           LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                           DWORD flags, LPVOID environment, LPCWSTR current_directory,
                           LPSTARTUPINFOW startup, LPPROCESS_INFORMATION information) {
  if (starts.refuse_next()) {
    SetLastError(ERROR_INTERNAL_ERROR);
    return FALSE;
  }
  return PATCH.original<decltype(&CreateProcessW)>()(
      application, command_line, process_attributes, thread_attributes, inherit_handles,
      flags, environment, current_directory, startup, information);
}

} // namespace
} // namespace refused_starts
