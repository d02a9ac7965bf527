// Runs the conformance cases against the program named on the command line:
//   conformance_test.exe [gtest options] [PATH\hello.exe]
// Without a path, it tests the hello.exe beside itself.
#include <array>
#include <gtest/gtest.h>
#include <string>

#include "tests/conformance/launch.h"

namespace {

std::wstring program_beside_this_one() {
  std::array<wchar_t, 32768> path;
  const DWORD length =
      GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  const std::wstring folder(path.data(), length);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1) + L"hello.exe";
}

} // namespace

// The entry point for a wide command line, by that name.
// NOLINTNEXTLINE(misc-use-internal-linkage)
int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  conformance::set_program(argc > 1 ? std::wstring(argv[1]) : program_beside_this_one());
  return RUN_ALL_TESTS();
}
