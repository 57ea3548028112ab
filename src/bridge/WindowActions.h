#pragma once
// What the bridge has the shell's windows do. The shell does it; the program hands its functions
// to the bridge when it wires the parts together, so that the bridge does not link the shell.

#include "platform/Platform.h"

#include <functional>
#include <string>

namespace ruvia::bridge {

/// Brings the main window forward (un-minimised, shown, focused), each failure ignored; any
/// thread.
using ShowMainWindow = std::function<void(platform::App& app)>;

/// Opens a secondary window on url that carries handlers; blocks the calling worker thread until
/// the event loop has built it, and reports a failure itself.
using OpenSecondaryWindow =
    std::function<void(const platform::AppHandle& app, const std::string& url,
                       const platform::WindowHandlers& handlers)>;

} // namespace ruvia::bridge
