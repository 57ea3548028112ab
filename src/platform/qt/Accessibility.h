#pragma once

namespace ruvia::platform {

/// How assistive technology sees the shell's own widgets: windows are windows (not plain
/// panels) named by their title, and the application lists only the windows a user can reach,
/// not the web engine's offscreen drawing surface. Costs nothing until a screen reader or
/// another client of the accessibility interfaces turns Qt's accessibility on. Installed once,
/// after the Qt application object exists.
void install_accessibility();

} // namespace ruvia::platform
