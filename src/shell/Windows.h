#pragma once
// The shell's windows: the one main window and the secondary windows that pages open.

#include "platform/Platform.h"

#include <string>

namespace ruvia::shell {

/// Builds the main window (names::main_window) on the local start page: the product name as
/// title, 1280 × 820, at least 900 × 600. handlers are the navigation policy's, given by the
/// wiring, as for every shell window.
Status create_main_window(platform::App& app, const platform::WindowHandlers& handlers);

/// Un-minimises, shows and focuses the main window, each failure ignored; any thread.
void show_main_window(platform::App& app);

/// Opens "ruvia-<n>" on url (n from one process-wide counter starting at 1). Blocks the calling
/// worker thread until the event loop has built the window; a failure is written to stderr.
void open_secondary_window(const platform::AppHandle& app, const std::string& url,
                           const platform::WindowHandlers& handlers);

/// The window-event handler: a close request on "main" is cancelled and the window hidden, or,
/// while the desktop shows no tray icon, minimised with a line on standard error saying why.
void handle_window_event(platform::Window& window, platform::WindowEvent& event);

} // namespace ruvia::shell
