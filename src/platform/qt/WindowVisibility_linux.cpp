#include "platform/qt/WindowVisibility.h"

#include "platform/qt/WindowWidget.h"

namespace ruvia::platform {

// The widget's own state, which a minimised window keeps.
Result<bool> system_window_visible(WindowWidget& window) {
    return window.shown();
}

} // namespace ruvia::platform
