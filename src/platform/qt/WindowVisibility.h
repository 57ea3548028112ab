#pragma once
// Whether the system counts a window as visible, one implementation per OS
// (WindowVisibility_linux.cpp, WindowVisibility_win.cpp). On the event-loop thread.

#include "core/Result.h"

namespace ruvia::platform {

class WindowWidget;

/// A minimised window still counts as visible; one whose hide is pending does not.
Result<bool> system_window_visible(WindowWidget& window);

} // namespace ruvia::platform
