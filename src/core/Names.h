#pragma once
// The product's names that several layers must spell alike: the window labels, the tray icon's
// identifier and the product name from the build settings.

#include "ruvia/BuildConfig.h"

#include <string_view>

namespace ruvia::names {

/// The product name shown as window title, tooltip and notification sender.
inline constexpr std::string_view product = build::product_name;
/// The label of the main window: the one window that host commands, the unread indicator and
/// the update's exit path look up, and the one that goes back to the server after a crash.
inline constexpr std::string_view main_window = "main";
/// The program's icon in the desktop's icon theme (the Debian package installs it in hicolor).
inline constexpr std::string_view icon = "ruvia-desktop";
/// The identifier of the one tray icon.
inline constexpr std::string_view tray_icon = "ruvia";

} // namespace ruvia::names
