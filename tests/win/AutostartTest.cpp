#include "Check.h"
#include "platform/win/Win32.h"

#include <windows.h>

#include <string>

// Reads the Run value as the shell stores it, to see exactly what sign-in would start.
static std::wstring run_value(const wchar_t* name) {
    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", name,
                     RRF_RT_REG_SZ, &type, data, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return data;
}

int main() {
    using namespace ruvia::win;
    const std::string name = "RUVIA-test";
    (void)autostart_disable(name);

    auto before = autostart_is_enabled(name);
    CHECK(before.ok());
    CHECK(before.ok() && !before.value());

    const std::string exe = "C:\\Program Files\\RUVIA\\ruvia-desktop.exe";
    CHECK(autostart_enable(name, exe).ok());
    auto enabled = autostart_is_enabled(name);
    CHECK(enabled.ok() && enabled.value());
    // The quoted path and nothing else: no arguments.
    CHECK(run_value(L"RUVIA-test") == L"\"C:\\Program Files\\RUVIA\\ruvia-desktop.exe\"");

    CHECK(autostart_disable(name).ok());
    auto disabled = autostart_is_enabled(name);
    CHECK(disabled.ok() && !disabled.value());
    CHECK(run_value(L"RUVIA-test") == L"<missing>");
    // Disabling twice is not an error.
    CHECK(autostart_disable(name).ok());

    auto path = executable_path();
    CHECK(path.ok() && path.value().size() > 4 &&
          path.value().substr(path.value().size() - 4) == ".exe");
    auto roaming = roaming_app_data();
    CHECK(roaming.ok() && !roaming.value().empty());
    return report("win_autostart");
}
