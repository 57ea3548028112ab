#include "platform/qt/QtTray.h"

#include "platform/qt/LoopInvoker.h"
#include "platform/qt/QtImage.h"
#include "platform/qt/QtMenuItem.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace ruvia::platform {

QtTray::QtTray(const TraySpec& spec, App& app, std::shared_ptr<LoopInvoker> invoker)
    : id_(spec.id), invoker_(std::move(invoker)), menu_(std::make_unique<QMenu>()),
      menu_items_(spec.menu), icon_(std::make_unique<QSystemTrayIcon>()),
      menu_on_left_click_(spec.menu_on_left_click), on_event_(spec.on_event) {
    icon_->setIcon(to_qicon(spec.icon));
    icon_->setToolTip(QString::fromStdString(spec.tooltip));
    for (const auto& entry : spec.menu) {
        auto* item = dynamic_cast<QtMenuItem*>(entry.get());
        if (!item || !item->action()) {
            continue;
        }
        QAction* action = item->action();
        menu_->addAction(action);
        if (action->isSeparator() || !spec.on_menu) {
            continue;
        }
        QObject::connect(action, &QAction::triggered, icon_.get(),
                         [&app, handler = spec.on_menu, id = item->id()] { handler(app, id); });
    }
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    icon_->show();
}

QtTray::~QtTray() = default;

void QtTray::activated(QSystemTrayIcon::ActivationReason reason) {
    TrayEvent event;
    event.kind = TrayEvent::Kind::Click;
    event.state = TrayEvent::State::Up;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        event.button = TrayEvent::Button::Left;
        if (menu_on_left_click_ && menu_) {
            menu_->popup(QCursor::pos());
        }
        break;
    case QSystemTrayIcon::MiddleClick:
        event.button = TrayEvent::Button::Middle;
        break;
    case QSystemTrayIcon::DoubleClick:
        event.kind = TrayEvent::Kind::DoubleClick;
        event.button = TrayEvent::Button::Left;
        break;
    case QSystemTrayIcon::Context:
        event.button = TrayEvent::Button::Right;
        break;
    case QSystemTrayIcon::Unknown:
        return;
    }
    if (on_event_) {
        on_event_(*this, event);
    }
}

Status QtTray::set_tooltip(const std::string& text) {
    return invoker_->call<Status>([this, &text]() -> Status {
        if (!icon_) {
            return make_error("the tray icon no longer exists");
        }
        // Each change is a signal to the tray host: repeating the text sends none.
        const QString tooltip = QString::fromStdString(text);
        if (icon_->toolTip() != tooltip) {
            icon_->setToolTip(tooltip);
        }
        return Status::success();
    });
}

void QtTray::hide() {
    if (icon_) {
        icon_->hide();
    }
}

void QtTray::release() {
    if (icon_) {
        icon_->hide();
        icon_->setContextMenu(nullptr);
    }
    icon_.reset();
    menu_.reset();
    menu_items_.clear();
}

} // namespace ruvia::platform
