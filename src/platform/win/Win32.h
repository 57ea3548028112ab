#pragma once
// The Win32 pieces of the platform layer. The header names no OS type: windows are passed as
// their HWND value (void*), texts as UTF-8. Built by the Windows build of the Qt platform and,
// on Linux, cross-built with mingw-w64 and tested under wine.

#include "core/Image.h"
#include "core/Result.h"

#include <optional>
#include <string>

namespace ruvia::win {

/// UTF-8 to the system's UTF-16.
std::wstring widen(const std::string& text);

/// An icon handle (HICON) made from RGBA pixels; null when the pixels do not match the size or
/// the system refuses. The caller destroys it with DestroyIcon.
void* icon_from_image(const Image& image);

/// The system's text for an error code (FormatMessageW), without the trailing line end.
std::string system_error_text(unsigned long code);

/// Per-user start at sign-in: HKCU\Software\Microsoft\Windows\CurrentVersion\Run, a value named
/// with the product name holding the quoted executable path and nothing else. It is enabled
/// when that value exists and the system's start-up approval (Explorer\StartupApproved\Run)
/// has not switched it off; enabling also removes such a switched-off approval, disabling
/// removes the Run value.
Result<bool> autostart_is_enabled(const std::string& name);
Status autostart_enable(const std::string& name, const std::string& executable_path);
Status autostart_disable(const std::string& name);

/// The running program's full path.
Result<std::string> executable_path();
/// The roaming application-data folder (FOLDERID_RoamingAppData).
Result<std::string> roaming_app_data();

/// Loads icon resource `id` of the running program at the system's standard icon size and
/// copies it into RGBA (mask fallback for icons without alpha); every handle is released.
std::optional<Image> load_icon_resource(int id = 32512);

/// Sets (or with nullopt removes) the overlay on the window's taskbar button.
Status set_taskbar_overlay(void* hwnd, const std::optional<Image>& image,
                           const std::string& description);
/// Flashes the window's taskbar button four times without bringing it forward.
Status flash_taskbar(void* hwnd);
/// IsWindowVisible: a minimised window still counts as visible.
Result<bool> window_visible(void* hwnd);

/// ShellExecuteW(no owner, "open", program, parameters, no directory, SW_SHOW); returns the
/// call's result value (greater than 32 when the program started).
long long shell_execute_open(const std::string& program, const std::string& parameters);

} // namespace ruvia::win
