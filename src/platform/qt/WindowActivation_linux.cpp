#include "platform/qt/WindowActivation.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace ruvia::platform {

// On X11, Qt waits a moment after a focus-out for a focus-in before it lets its focus window
// go. A window hidden and shown again within that moment (closed to the tray, then a
// notification clicked at once) is still Qt's focus window, so the focus-in that follows the show
// changes nothing and the widget, deactivated by its hide, stays inactive: no keyboard focus, and
// the page counts itself in the background. The widget is made active again here.
void activate_window(QWidget& window) {
    window.raise();
    window.activateWindow();
    if (window.windowHandle() != nullptr &&
        QGuiApplication::focusWindow() == window.windowHandle() && !window.isActiveWindow()) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(&window);
        QT_WARNING_POP
    }
}

} // namespace ruvia::platform
