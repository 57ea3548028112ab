// The tray icon on Linux: QSystemTrayIcon, which opens the context menu on a right click by
// itself. Notifications go to the session's notification service instead.

#include "platform/CreationRules.h"
#include "platform/qt/LoopInvoker.h"
#include "platform/qt/QtImage.h"
#include "platform/qt/QtTray.h"

#include <QMenu>

namespace ruvia::platform {

struct QtTray::Native {
    std::unique_ptr<QSystemTrayIcon> icon;
};

void QtTray::NativeDeleter::operator()(Native* native) const {
    delete native;
}

QtTray::NativePtr QtTray::make_native(QtTray& tray, const TraySpec& spec, Status& started) {
    NativePtr native(new Native());
    native->icon = std::make_unique<QSystemTrayIcon>();
    native->icon->setIcon(to_qicon(spec.icon));
    native->icon->setToolTip(QString::fromStdString(spec.tooltip));
    native->icon->setContextMenu(tray.menu_.get());
    QObject::connect(native->icon.get(), &QSystemTrayIcon::activated, native->icon.get(),
                     [&tray](QSystemTrayIcon::ActivationReason reason) { tray.activated(reason); });
    native->icon->show();
    started = Status::success();
    return native;
}

bool QtTray::host_present() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon* QtTray::icon() const {
    return native_ ? native_->icon.get() : nullptr;
}

Status QtTray::set_tooltip(const std::string& text) {
    return invoker_->call<Status>([this, &text]() -> Status {
        if (!native_ || !native_->icon) {
            return tray_gone_error();
        }
        // Each change is a signal to the tray host: repeating the text sends none.
        const QString tooltip = QString::fromStdString(text);
        if (native_->icon->toolTip() != tooltip) {
            native_->icon->setToolTip(tooltip);
        }
        return Status::success();
    });
}

Status QtTray::show_message(const Notification&, std::function<void()>) {
    return make_error("this system shows notifications through its notification service");
}

void QtTray::hide() {
    if (native_ && native_->icon) {
        native_->icon->hide();
    }
}

void QtTray::release() {
    if (native_ && native_->icon) {
        native_->icon->hide();
        native_->icon->setContextMenu(nullptr);
    }
    native_.reset();
    menu_.reset();
    menu_items_.clear();
}

} // namespace ruvia::platform
