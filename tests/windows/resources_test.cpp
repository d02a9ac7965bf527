// hello.exe's resources, read back as Windows reads them: the version that
// Explorer's Properties show, and the application manifest.
//   resources_test.exe [gtest options] PATH\hello.exe
#define WIN32_LEAN_AND_MEAN
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

#include "version.h"

namespace {

std::wstring program_path;

std::wstring widen(std::string_view text) {
  return {text.begin(), text.end()};
}

class VersionInfo : public ::testing::Test {
protected:
  void SetUp() override {
    const DWORD size = GetFileVersionInfoSizeW(program_path.c_str(), nullptr);
    ASSERT_NE(size, 0U) << "no version resource";
    info_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(program_path.c_str(), 0, size, info_.data()));
  }

  // A value of the block that Properties shows: US English, in Unicode.
  std::wstring text(std::wstring_view name) {
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info_.data(), key.c_str(), &value, &length) == 0)
      return L"(missing)";
    return static_cast<const wchar_t*>(value);
  }

  const VS_FIXEDFILEINFO* fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(info_.data(), L"\\", &value, &length) == 0 ||
        length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

private:
  std::vector<std::byte> info_;
};

TEST_F(VersionInfo, NamesTheVersionTheCommitAndTheProgram) {
  // Properties shows the product version: two builds of one version from
  // different commits differ there.
  const std::string commit = HELLO_COMMIT;
  EXPECT_EQ(text(L"FileVersion"), widen(HELLO_VERSION));
  EXPECT_EQ(text(L"ProductVersion"),
            widen(std::string(HELLO_VERSION) + " (commit " + commit.substr(0, 12) + ")"));
  EXPECT_EQ(text(L"Comments"), widen("Built from commit " + commit));
  EXPECT_EQ(text(L"ProductName"), L"hello");
  EXPECT_EQ(text(L"OriginalFilename"), L"hello.exe");
  EXPECT_EQ(text(L"FileDescription"), L"Writes Hello World! to standard output");
  EXPECT_NE(text(L"LegalCopyright").find(L"the hello authors"), std::wstring::npos);
}

// A fixed version's four numbers, which Windows compares field by field.
using Numbers = std::array<std::uint64_t, 4>;

Numbers numbered(DWORD most, DWORD least) {
  return {most >> 16U, most & 0xFFFFU, least >> 16U, least & 0xFFFFU};
}

// What a version string says: X.Y.Z, and for X.Y.Z-dev.N.gCOMMIT, N.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool prerelease = false;
  std::optional<std::uint64_t> commits_since;
};

// Reads a number at the start of `text` and drops it and the separator
// after it.
std::uint64_t take_number(std::string_view& text) {
  std::uint64_t number = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  EXPECT_EQ(error, std::errc{}) << text;
  text.remove_prefix(std::min<std::size_t>(
      static_cast<std::size_t>(end - text.data()) + 1, text.size()));
  return number;
}

Version parsed(std::string_view text) {
  Version version;
  const std::string_view metadata_free = text.substr(0, text.find('+'));
  version.prerelease = metadata_free.find('-') != std::string_view::npos;
  std::string_view rest = metadata_free;
  version.major = take_number(rest);
  version.minor = take_number(rest);
  version.patch = take_number(rest);
  if (rest.starts_with("dev.")) {
    rest.remove_prefix(4);
    version.commits_since = take_number(rest);
  }
  return version;
}

// The numbers Explorer, installers and inventory tools compare: a release
// X.Y.Z is X.Y.Z.0; X.Y.(Z+1)-dev.N, N commits after X.Y.Z, is X.Y.Z.N,
// after X.Y.Z and before whatever release comes next
// (tests/file_version_test.cmake checks the order over many versions).
TEST_F(VersionInfo, NumbersSortAfterTheReleaseFollowedAndBeforeTheNext) {
  const VS_FIXEDFILEINFO* numbers = fixed();
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->dwSignature, 0xFEEF04BDU);
  const Numbers file = numbered(numbers->dwFileVersionMS, numbers->dwFileVersionLS);
  EXPECT_EQ(numbered(numbers->dwProductVersionMS, numbers->dwProductVersionLS), file);
  const Version version = parsed(HELLO_VERSION);
  if (version.prerelease) {
    ASSERT_GT(version.patch, 0U) << HELLO_VERSION;
    EXPECT_EQ(file, (Numbers{version.major, version.minor, version.patch - 1,
                             version.commits_since.value_or(0)}))
        << HELLO_VERSION;
  } else {
    EXPECT_EQ(file, (Numbers{version.major, version.minor, version.patch, 0}))
        << HELLO_VERSION;
  }
  const bool is_application = numbers->dwFileType == VFT_APP;
  EXPECT_TRUE(is_application) << numbers->dwFileType;
}

// Named outside any test macro: inside one, the headers' lower-case suffix
// (0x2L) draws a warning that no comment can reach.
constexpr DWORD PRERELEASE = VS_FF_PRERELEASE;
constexpr DWORD PRIVATE_BUILD = VS_FF_PRIVATEBUILD;

// Anything but a release is marked a pre-release; a build with uncommitted
// changes a private one, which says so.
TEST_F(VersionInfo, MarksPreReleasesAndPrivateBuilds) {
  const VS_FIXEDFILEINFO* numbers = fixed();
  ASSERT_NE(numbers, nullptr);
  const std::string_view version = HELLO_VERSION;
  const bool prerelease = version.find('-') != std::string_view::npos;
  const bool private_build = version.ends_with("+dirty");
  EXPECT_EQ((numbers->dwFileFlags & PRERELEASE) != 0, prerelease) << version;
  EXPECT_EQ((numbers->dwFileFlags & PRIVATE_BUILD) != 0, private_build) << version;
  EXPECT_EQ(numbers->dwFileFlags & ~(PRERELEASE | PRIVATE_BUILD), 0U);
  if (private_build)
    EXPECT_NE(text(L"PrivateBuild").find(L"uncommitted changes"), std::wstring::npos);
  else
    EXPECT_EQ(text(L"PrivateBuild"), L"(missing)");
}

TEST(Manifest, RunsItAsInvokerOnWindows7To11) {
  HMODULE image = LoadLibraryExW(program_path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest resource";
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
  const std::string manifest(bytes, SizeofResource(image, found));
  FreeLibrary(image);
  EXPECT_NE(
      manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"),
      std::string::npos);
  const std::array supported_os = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", // Windows 10 and 11
  };
  for (const char* id : supported_os) {
    EXPECT_NE(manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"),
              std::string::npos)
        << id;
  }
}

} // namespace

// NOLINTNEXTLINE(misc-use-internal-linkage): the entry point, by that name
int wmain(int argc, wchar_t** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    (void)std::fputs("usage: resources_test.exe PATH\\hello.exe\n", stderr);
    return 2;
  }
  program_path = argv[1];
  return RUN_ALL_TESTS();
}
