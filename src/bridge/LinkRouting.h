#pragma once
// The way from a clicked desktop notification back into the page.

#include "platform/Platform.h"

namespace ruvia::bridge {

/// The notification-activation callback (any thread): brings the main window forward, then, if
/// LastLink holds a link (copied, not cleared) and the main window exists, evaluates
/// `window.__ruviaNavigate && window.__ruviaNavigate(<link literal>)` in its page. Failures are
/// ignored.
void route_last_link(const platform::AppHandle& app);

} // namespace ruvia::bridge
