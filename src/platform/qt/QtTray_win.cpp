// The tray icon on Windows: the program's own icon in the notification area, which also
// carries its notifications (the system turns the icon's balloon into a toast), so that
// RUVIA never has a second icon there. The context menu opens on a right click.

#include "core/Names.h"
#include "platform/CreationRules.h"
#include "platform/qt/LoopInvoker.h"
#include "platform/qt/QtTray.h"
#include "platform/win/NotifyIcon.h"

#include <QCursor>
#include <QMenu>

namespace ruvia::platform {

struct QtTray::Native {
    std::unique_ptr<win::NotifyIcon> icon;
    /// The click action of the notification on screen: a newer one replaces it.
    std::function<void()> on_message_click;
};

void QtTray::NativeDeleter::operator()(Native* native) const {
    delete native;
}

QtTray::NativePtr QtTray::make_native(QtTray& tray, const TraySpec& spec, Status& started) {
    NativePtr native(new Native());
    Native* raw = native.get();
    auto on_event = [&tray, raw](win::NotifyIcon::Event event, int, int) {
        using Event = win::NotifyIcon::Event;
        switch (event) {
        case Event::LeftClick:
            tray.activated(QSystemTrayIcon::Trigger);
            break;
        case Event::RightClick:
            if (tray.menu_) {
                tray.menu_->popup(QCursor::pos());
                tray.menu_->activateWindow();
            }
            tray.activated(QSystemTrayIcon::Context);
            break;
        case Event::MiddleClick:
            tray.activated(QSystemTrayIcon::MiddleClick);
            break;
        case Event::DoubleClick:
            tray.activated(QSystemTrayIcon::DoubleClick);
            break;
        case Event::MessageClicked:
            if (raw->on_message_click) {
                raw->on_message_click();
            }
            break;
        }
    };
    auto made = win::NotifyIcon::add(spec.icon, spec.tooltip, std::move(on_event));
    if (!made) {
        started = made.error();
        return native;
    }
    native->icon = std::move(made.value());
    started = Status::success();
    return native;
}

QSystemTrayIcon* QtTray::icon() const {
    return nullptr;
}

Status QtTray::set_tooltip(const std::string& text) {
    return invoker_->call<Status>([this, &text]() -> Status {
        if (!native_ || !native_->icon) {
            return tray_gone_error();
        }
        return native_->icon->set_tooltip(text);
    });
}

Status QtTray::show_message(const Notification& notification, std::function<void()> on_click) {
    return invoker_->call<Status>([this, &notification, &on_click]() -> Status {
        if (!native_ || !native_->icon) {
            return make_error("o ícone do " + std::string(names::product) +
                              " já não está na área de notificação");
        }
        // "IM", the only sound name the program asks for, is the instant-message sound;
        // without a name the notification is silent.
        const bool sound = notification.sound.has_value() && !notification.sound->empty();
        Status shown = native_->icon->show_message(
            notification.title, notification.body.value_or(std::string()), sound);
        if (shown) {
            native_->on_message_click = std::move(on_click);
        }
        return shown;
    });
}

// The taskbar's notification area is always there.
bool QtTray::host_present() {
    return true;
}

void QtTray::hide() {
    if (native_ && native_->icon) {
        native_->icon->remove();
    }
}

void QtTray::release() {
    native_.reset();
    menu_.reset();
    menu_items_.clear();
}

} // namespace ruvia::platform
