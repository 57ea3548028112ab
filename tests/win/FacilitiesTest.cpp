#include "platform/qt/Facilities.h"
#include "Check.h"
#include "platform/ExternalUrl.h"

#include <windows.h>

// The Windows facilities as the shell sees them through the platform interface.
int main() {
    using namespace ruvia::platform;
    auto autostart = make_autostart("RUVIA-facility-test", "example.ruvia.desktop");
    (void)autostart->disable();
    auto state = autostart->is_enabled();
    CHECK(state.ok() && !state.value());
    CHECK(autostart->enable().ok());
    state = autostart->is_enabled();
    CHECK(state.ok() && state.value());

    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    CHECK(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                       L"RUVIA-facility-test", RRF_RT_REG_SZ, nullptr, data,
                       &size) == ERROR_SUCCESS);
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    CHECK(std::wstring(data) == L"\"" + std::wstring(exe) + L"\"");

    CHECK(autostart->disable().ok());
    state = autostart->is_enabled();
    CHECK(state.ok() && !state.value());

    auto paths = make_paths("example.ruvia.desktop");
    auto dir = paths->app_data_dir();
    CHECK(dir.ok() && dir.value().filename() == "example.ruvia.desktop");
    CHECK(dir.ok() && dir.value().parent_path().filename() == "Roaming");
    auto self = paths->executable_path();
    CHECK(self.ok() && self.value().extension() == ".exe");

    CHECK(may_hand_to_default_handler("https://example.org/"));
    CHECK(may_hand_to_default_handler("mailto:a@b.example"));
    CHECK(!may_hand_to_default_handler("file:///C:/Windows/System32/calc.exe"));
    CHECK(!may_hand_to_default_handler("FILE:///C:/x.bat"));
    return report("win_facilities");
}
