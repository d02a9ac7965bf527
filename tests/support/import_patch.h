// Redirects this executable's calls to one imported system function, for
// the life of the object: a fault injected into the real call. Windows only.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <windows.h>

namespace testing_support {

class ImportPatch {
public:
  ImportPatch(std::string_view module, std::string_view function, const void* replacement)
      : slot_(find_slot(module, function)), original_(*slot_) {
    store(replacement);
  }
  ~ImportPatch() { store(original_); }
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // The function the executable called before the patch.
  template <typename Fn> Fn original() const {
    return reinterpret_cast<Fn>(const_cast<void*>(original_)); // NOLINT: a code address
  }

private:
  // The import address table entry through which the executable calls
  // `function` of `module`.
  static const void** find_slot(std::string_view module, std::string_view function) {
    auto* base = reinterpret_cast<std::byte*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const auto* descriptor =
        reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
    for (; descriptor->Name != 0; ++descriptor) {
      const char* name = reinterpret_cast<const char*>(base + descriptor->Name);
      if (module.size() != std::strlen(name) ||
          _strnicmp(name, module.data(), module.size()) != 0)
        continue;
      // The image's tables are unions by their definition.
      // NOLINTBEGIN(cppcoreguidelines-pro-type-union-access)
      const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
          base + descriptor->OriginalFirstThunk);
      auto* addresses =
          reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
          continue;
        const auto* by_name =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (function == reinterpret_cast<const char*>(by_name->Name))
          return reinterpret_cast<const void**>(&addresses->u1.Function);
      }
      // NOLINTEND(cppcoreguidelines-pro-type-union-access)
    }
    // The test's own mistake, which it cannot go on from. (Its tests are
    // built as the runtime's users are, without exceptions.)
    const std::string text = "the executable does not import " + std::string(function) +
                             " from " + std::string(module) + "\n";
    (void)std::fputs(text.c_str(), stderr);
    std::abort();
  }

  void store(const void* address) {
    DWORD protection = 0;
    VirtualProtect(static_cast<void*>(slot_), sizeof(*slot_), PAGE_READWRITE,
                   &protection);
    *slot_ = address;
    VirtualProtect(static_cast<void*>(slot_), sizeof(*slot_), protection, &protection);
  }

  const void** slot_;
  const void* original_;
};

} // namespace testing_support
