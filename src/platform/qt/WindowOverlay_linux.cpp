// X11 taskbars show the window's icon (_NET_WM_ICON) and flash on the urgency hint, so the
// overlay is drawn into the icon and attention is the urgency hint.
#include "platform/qt/QtImage.h"
#include "platform/qt/WindowOverlay.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace ruvia::platform {

namespace {
constexpr int icon_size = 64;
}

Status set_window_overlay(QWidget& window, const QIcon& plain_icon,
                          const std::optional<Image>& image) {
    if (!image) {
        window.setWindowIcon(plain_icon);
        return Status::success();
    }
    const QImage badge = to_qimage(*image);
    if (badge.isNull()) {
        return make_error("the overlay image is empty");
    }
    QPixmap composed(icon_size, icon_size);
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!plain_icon.isNull()) {
        painter.drawPixmap(QRect(0, 0, icon_size, icon_size),
                           plain_icon.pixmap(icon_size, icon_size));
    }
    const int side = icon_size / 2;
    const QRect corner(icon_size - side, icon_size - side, side, side);
    painter.drawImage(corner, badge);
    painter.end();
    window.setWindowIcon(QIcon(composed));
    return Status::success();
}

Status request_window_attention(QWidget& window) {
    QApplication::alert(&window, 0);
    return Status::success();
}

} // namespace ruvia::platform
