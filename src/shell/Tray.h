#pragma once
// The tray icon and its menu: a left click brings the main window forward; the menu opens it,
// switches start at sign-in on and off, and quits.

#include "platform/Platform.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia::shell {

inline constexpr std::string_view menu_open = "open";
inline constexpr std::string_view menu_autostart = "autostart";
inline constexpr std::string_view menu_quit = "quit";
/// The error of a build without a default window icon; start-up cannot go on without one.
inline constexpr std::string_view missing_icon_error = "ícone da aplicação";
/// The check item's label, in the words of the operating system the shell is built for
/// ("Iniciar com o Windows", "Iniciar com o sistema"); each system's file defines it.
extern const std::string_view autostart_label;

/// Builds the menu (open, autostart, separator, quit; the check mark from the autostart state,
/// unchecked when it cannot be read) and the tray icon names::tray_icon with the product name as
/// tooltip. Gives the platform's error of any item or of the icon, or missing_icon_error without
/// an icon. On the event loop. before_quit, when given, runs on "quit" before the exit.
Status build_tray(platform::App& app, const std::optional<Image>& icon,
                  std::function<void()> before_quit = {});

/// The tray's click handler: only a left-button release brings the main window forward.
void handle_tray_event(platform::App& app, const platform::TrayEvent& event);

/// The tray's menu handler: "open" shows the main window, "quit" exits with status 0,
/// "autostart" toggles start at sign-in; other identifiers are ignored.
void handle_tray_menu(platform::App& app, const std::string& item_id,
                      platform::MenuItem& autostart_item,
                      const std::function<void()>& before_quit = {});

/// Flips the registration (enabling also when the state cannot be read) and then sets the mark
/// from a fresh reading, unchecked when that fails. Every failure is dropped.
void toggle_autostart(platform::Autostart& autostart, platform::MenuItem& autostart_item);

} // namespace ruvia::shell
