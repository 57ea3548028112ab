#pragma once
// Bringing a window forward as the active window, one implementation per OS
// (WindowActivation_linux.cpp, WindowActivation_win.cpp). On the event-loop thread.

class QWidget;

namespace ruvia::platform {

/// Raises window and asks the system to make it the active window, with the keyboard focus
/// back in the widget that last had it (the web view).
void activate_window(QWidget& window);

} // namespace ruvia::platform
