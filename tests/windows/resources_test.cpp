// hello.exe's resources, read back as Windows reads them: the version that
// Explorer's Properties show, and the application manifest.
//   resources_test.exe [gtest options] PATH\hello.exe
#define WIN32_LEAN_AND_MEAN
#include <array>
#include <gtest/gtest.h>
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

TEST_F(VersionInfo, NumbersTheVersionAsWindowsCompilesIt) {
  const VS_FIXEDFILEINFO* numbers = fixed();
  ASSERT_NE(numbers, nullptr);
  EXPECT_EQ(numbers->dwSignature, 0xFEEF04BDU);
  const DWORD most = (DWORD{HELLO_VERSION_MAJOR} << 16U) | DWORD{HELLO_VERSION_MINOR};
  const DWORD least = DWORD{HELLO_VERSION_PATCH} << 16U;
  EXPECT_EQ(numbers->dwFileVersionMS, most);
  EXPECT_EQ(numbers->dwFileVersionLS, least);
  EXPECT_EQ(numbers->dwProductVersionMS, most);
  EXPECT_EQ(numbers->dwProductVersionLS, least);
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
