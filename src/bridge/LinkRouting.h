#pragma once
// The way from a clicked desktop notification back into the page.

#include "bridge/WindowActions.h"
#include "platform/Platform.h"

namespace ruvia::bridge {

/// The notification-activation callback (any thread): brings the main window forward through
/// show_main_window, then, if LastLink holds a link (copied, not cleared) and the main window
/// exists, evaluates `window.__ruviaNavigate && window.__ruviaNavigate(<link literal>)` in its
/// page, but only while that page is of the shell's own origins: otherwise this activation
/// routes nothing (the link is not held for a later page, which the user did not ask to receive
/// it; it stays in LastLink, so the next click on the notification routes it). Failures are
/// ignored.
void route_last_link(const platform::AppHandle& app, const ShowMainWindow& show_main_window);

} // namespace ruvia::bridge
