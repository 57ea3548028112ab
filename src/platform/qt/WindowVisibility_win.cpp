#include "platform/qt/WindowVisibility.h"

#include "platform/qt/WindowWidget.h"
#include "platform/win/Win32.h"

namespace ruvia::platform {

// The window's WS_VISIBLE flag (IsWindowVisible), which stays set while it is minimised.
Result<bool> system_window_visible(WindowWidget& window) {
    if (window.isVisible() && !window.shown()) {
        return false; // the user closed it and its hide is about to happen
    }
    return win::window_visible(reinterpret_cast<void*>(window.winId()));
}

} // namespace ruvia::platform
