#include "platform/qt/WindowActivation.h"

#include <QWidget>

namespace ruvia::platform {

// The plain request, as before: the stale focus window that the Linux half mends comes from
// Qt's X11 plugin.
void activate_window(QWidget& window) {
    window.raise();
    window.activateWindow();
}

} // namespace ruvia::platform
