#pragma once
// XDG autostart entries ($XDG_CONFIG_HOME/autostart/<identifier>.desktop), exposed for tests.

#include "platform/Platform.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ruvia::platform::xdg {

/// The value of an Exec key that runs `executable` with no arguments: the path quoted as one
/// argument and escaped as a desktop-entry string, so any file name survives the launcher.
std::string desktop_exec_value(const std::string& executable);

/// What the entry starts: the AppImage file the user runs (`appimage`, empty unless this copy
/// is one) when it is an absolute path to an existing file, since the running executable is then
/// only the image's mount, gone after exit; else `executable`, the running (installed) program.
std::filesystem::path autostart_target(const std::string& appimage,
                                       const std::filesystem::path& executable);

/// Autostart kept as `<config_home>/autostart/<app_identifier>.desktop`, starting `executable`.
std::unique_ptr<Autostart> make_xdg_autostart(std::string product_name, std::string app_identifier,
                                              std::filesystem::path config_home,
                                              std::filesystem::path executable);

} // namespace ruvia::platform::xdg
