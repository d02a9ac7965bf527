// Runs the conformance cases against a hello.exe:
//   conformance_test.exe [gtest options] [PATH\hello.exe]
// Without a path, it looks beside itself, then where the program's archive
// unpacks beside its own.
#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/conformance/case_report.h"
#include "tests/conformance/launch.h"
#include "tests/conformance/own_console.h"
#include "tests/conformance/text_output.h"
// USAGE, from tests/conformance/usage.txt, which HOWTO.txt quotes too.
#include "usage.h"

namespace {

using conformance::Output;
using conformance::report_cases_in_lines;
using conformance::USAGE;
using conformance::wait_for_enter_if_own_console;
using conformance::why_cases_could_not_run;
using conformance::write_text;

constexpr int STATUS_CASE_FAILED = 1;
constexpr int STATUS_NO_PROGRAM = 2;
constexpr int STATUS_CANNOT_RUN_HERE = 3;
constexpr std::wstring_view CONFORMANCE_SUFFIX = L"-conformance";

bool asks_for_usage(std::wstring_view argument) {
  return argument == L"/?" || argument == L"-?" || argument == L"-h" ||
         argument == L"--help";
}

std::wstring this_program() {
  std::array<wchar_t, 32768> path;
  const DWORD length =
      GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return {path.data(), length};
}

std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? L"." : path.substr(0, separator);
}

std::wstring name_of(const std::wstring& path) {
  return path.substr(path.find_last_of(L"\\/") + 1);
}

// Where hello.exe may be, in order: beside this program; in the folder that
// the program's zip unpacks to, beside this one's (hello-V-windows-x86_64
// beside hello-V-windows-x86_64-conformance); and the same one level up,
// where Explorer's "Extract All" nests each archive's folder in a folder of
// the archive's name.
std::vector<std::wstring> candidate_programs() {
  const std::wstring folder = folder_of(this_program());
  std::vector<std::wstring> candidates = {folder + L"\\hello.exe"};
  const std::wstring name = name_of(folder);
  if (name.size() > CONFORMANCE_SUFFIX.size() && name.ends_with(CONFORMANCE_SUFFIX)) {
    const std::wstring sibling = name.substr(0, name.size() - CONFORMANCE_SUFFIX.size());
    const std::wstring parent = folder_of(folder);
    candidates.push_back(parent + L"\\" + sibling + L"\\hello.exe");
    if (name_of(parent) == name) {
      candidates.push_back(folder_of(parent) + L"\\" + sibling + L"\\" + sibling +
                           L"\\hello.exe");
    }
  }
  return candidates;
}

// The path that Windows makes of `path` from the current folder: where a
// relative path named on the command line leads.
std::wstring full_path(const std::wstring& path) {
  std::array<wchar_t, 32768> full;
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                        full.data(), nullptr);
  if (length == 0 || length >= full.size())
    return path;
  return {full.data(), length};
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::wstring> find_program(const std::vector<std::wstring>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_file(candidate))
      return candidate;
  }
  return std::nullopt;
}

void say(Output output, const std::wstring& line) {
  write_text(output, line + L"\n");
}

// GoogleTest's own options (--gtest_filter=CASES, say) are for developers,
// and taken out of `argv` before this looks at what is left.
int run(int argc, wchar_t** argv) {
  // Before GoogleTest, which would take these for its own help.
  for (int i = 1; i < argc; ++i) {
    if (asks_for_usage(argv[i])) {
      write_text(Output::STANDARD_OUTPUT, USAGE);
      return 0;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  report_cases_in_lines();
  std::optional<std::wstring> program;
  if (argc > 1) {
    program = argv[1];
    if (!is_file(*program)) {
      const std::wstring tried = full_path(*program);
      const std::wstring as_named = tried == *program ? L"" : L", " + *program + L",";
      say(Output::STANDARD_ERROR, L"conformance_test: no hello.exe at " + tried +
                                      L": the path named" + as_named + L" is not a file");
      return STATUS_NO_PROGRAM;
    }
  } else {
    const auto candidates = candidate_programs();
    program = find_program(candidates);
    if (!program) {
      std::wstring tried;
      for (const auto& candidate : candidates)
        tried += (tried.empty() ? L"" : L", ") + candidate;
      say(Output::STANDARD_ERROR,
          L"conformance_test: no hello.exe at " + tried +
              L"; name the one to test: .\\conformance_test.exe PATH\\hello.exe");
      return STATUS_NO_PROGRAM;
    }
  }
  say(Output::STANDARD_OUTPUT, L"testing " + *program);
  conformance::set_program(*program);
  if (RUN_ALL_TESTS() != 0)
    return STATUS_CASE_FAILED;
  if (const auto why = why_cases_could_not_run()) {
    write_text(Output::STANDARD_ERROR,
               "conformance_test: cannot run here: " + *why + "\n");
    return STATUS_CANNOT_RUN_HERE;
  }
  return 0;
}

} // namespace

// The entry point for a wide command line, by that name.
// NOLINTNEXTLINE(misc-use-internal-linkage)
int wmain(int argc, wchar_t** argv) {
  const int status = run(argc, argv);
  wait_for_enter_if_own_console();
  return status;
}
