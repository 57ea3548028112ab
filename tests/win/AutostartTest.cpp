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

static const wchar_t* const approval_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Writes the start-up approval entry as the system's start-up settings do: a first byte, three
// zero bytes and the FILETIME of the change.
static void write_approval(const wchar_t* name, unsigned char first) {
    unsigned char data[12] = {first, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0x01};
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, approval_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                    nullptr);
    RegSetValueExW(key, name, 0, REG_BINARY, data, sizeof(data));
    RegCloseKey(key);
}

static int approval_first_byte(const wchar_t* name) {
    unsigned char data[64] = {};
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, approval_key, name, RRF_RT_REG_BINARY, nullptr, data,
                     &size) != ERROR_SUCCESS) {
        return -1;
    }
    return data[0];
}

// The start-up settings' switch, as the system shows it: the Run value alone is not enough.
static void approval_round_trips() {
    using namespace ruvia::win;
    const std::string name = "RUVIA-approval-test";
    const wchar_t* wname = L"RUVIA-approval-test";
    const std::string exe = "C:\\RUVIA\\ruvia-desktop.exe";
    struct Case {
        unsigned char first;
        bool enabled;
    };
    // 02 and 06: allowed; 03 (and any odd first byte): switched off by the user.
    for (const Case c :
         {Case{0x02, true}, Case{0x06, true}, Case{0x03, false}, Case{0x01, false}}) {
        (void)autostart_disable(name);
        CHECK(autostart_enable(name, exe).ok());
        write_approval(wname, c.first);
        auto state = autostart_is_enabled(name);
        CHECK(state.ok() && state.value() == c.enabled);
        // Enabling again clears a switched-off entry and leaves an allowing one alone.
        CHECK(autostart_enable(name, exe).ok());
        state = autostart_is_enabled(name);
        CHECK(state.ok() && state.value());
        CHECK_EQ(approval_first_byte(wname), c.enabled ? c.first : -1);
        // Disabling removes the Run value, whatever the approval says.
        CHECK(autostart_disable(name).ok());
        state = autostart_is_enabled(name);
        CHECK(state.ok() && !state.value());
        CHECK(run_value(wname) == L"<missing>");
    }
    // Switched off without a Run value: still not enabled; disabling is no error.
    write_approval(wname, 0x03);
    auto state = autostart_is_enabled(name);
    CHECK(state.ok() && !state.value());
    CHECK(autostart_disable(name).ok());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_key, wname);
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

    approval_round_trips();

    auto path = executable_path();
    CHECK(path.ok() && path.value().size() > 4 &&
          path.value().substr(path.value().size() - 4) == ".exe");
    auto roaming = roaming_app_data();
    CHECK(roaming.ok() && !roaming.value().empty());
    return report("win_autostart");
}
