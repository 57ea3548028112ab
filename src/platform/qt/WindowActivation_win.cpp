#include "platform/qt/WindowActivation.h"

#include <QWidget>

namespace ruvia::platform {

// Qt's Windows plugin hears the focus leave a hidden window at once (WM_KILLFOCUS), so the
// plain request is enough.
void activate_window(QWidget& window) {
    window.raise();
    window.activateWindow();
}

} // namespace ruvia::platform
