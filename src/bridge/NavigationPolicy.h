#pragma once
// Which addresses a shell window may show, and what happens to the others: the navigation and
// new-window handlers that every window (the main one and each secondary one) carries.

#include "bridge/WindowActions.h"
#include "core/Url.h"
#include "platform/Platform.h"

#include <string>

namespace ruvia::bridge {

/// True when url may be shown inside a shell window: the local scheme or "asset"; the local host
/// name under any scheme and port; the server base URL's origin (parsed afresh each time; an
/// unparsable base URL drops this test); a "blob" or "filesystem" URL whose inner URL is one
/// of those; "about:blank" and "about:srcdoc" (but not what the engine shows in place of a page
/// it refused, such as "about:blank#blocked"); or the scheme "data".
bool allowed_in_window(const Url& url);

/// A window's navigation handler. An allowed URL returns true (the navigation proceeds); any
/// other is cancelled (false) and its serialised text handed to the link opener, except a file
/// URL (which would start a program or document), an address that only means something inside
/// the engine (about, blob, filesystem, error pages) and a text that does not parse as a URL:
/// those are cancelled and handed to nobody. A scheme other than http(s) without a user action
/// is cancelled, handed to nobody and named in one "RUVIA: " line.
bool handle_navigation(platform::App& app, platform::Window& window,
                       const platform::PageRequest& request);

/// A window's new-window handler; the engine's own popup is always denied. An allowed http(s)
/// URL opens a secondary window through open_window, from a detached worker thread, with these
/// same handlers (this returns at once); a refused
/// http(s) URL and any scheme other than "about", "blob" and "data" (which are dropped) go to
/// the link opener. A file URL and an unparsable text are dropped. A request without a user
/// action, or from a frame of another origin, opens nothing and is named in one "RUVIA: " line.
void handle_new_window(const platform::AppHandle& app, platform::Window& window,
                       const platform::PageRequest& request,
                       const OpenSecondaryWindow& open_window);

/// handle_navigation and handle_new_window bound to app and open_window, to attach to every
/// shell window. They hold the application weakly, so a window never keeps its own application
/// alive.
platform::WindowHandlers navigation_handlers(const platform::AppHandle& app,
                                             OpenSecondaryWindow open_window);

} // namespace ruvia::bridge
