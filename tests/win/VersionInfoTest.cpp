#include "Check.h"
#include "platform/win/Win32.h"
#include "ruvia/BuildConfig.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring text_field(const std::vector<char>& block, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || length == 0) {
        return L"<missing>";
    }
    return std::wstring(static_cast<const wchar_t*>(value)); // NUL-terminated
}

} // namespace

// The program's version block (ruvia.rc) as Explorer and the installer read it: every text
// field names the product and the version follows the build's own.
int main() {
    wchar_t module[MAX_PATH];
    CHECK(GetModuleFileNameW(nullptr, module, MAX_PATH) > 0);
    const DWORD size = GetFileVersionInfoSizeW(module, nullptr);
    CHECK(size > 0);
    if (size == 0) {
        return report("win_version_info");
    }
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoW(module, 0, size, block.data()));

    const std::wstring product = ruvia::win::widen(std::string(ruvia::build::product_name));
    const std::wstring version = ruvia::win::widen(std::string(ruvia::build::version));
    for (const wchar_t* field :
         {L"CompanyName", L"FileDescription", L"LegalCopyright", L"ProductName"}) {
        CHECK(text_field(block, field) == product);
    }
    CHECK(text_field(block, L"FileVersion") == version);
    CHECK(text_field(block, L"ProductVersion") == version);

    void* fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", &fixed, &length) &&
          length >= sizeof(VS_FIXEDFILEINFO));
    if (fixed) {
        const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        const std::string numbers = std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
                                    std::to_string(HIWORD(info->dwFileVersionLS));
        CHECK(numbers == std::string(ruvia::build::version));
        CHECK_EQ(LOWORD(info->dwFileVersionLS), 0);
        CHECK_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
        CHECK_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
    }
    return report("win_version_info");
}
