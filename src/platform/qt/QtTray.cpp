#include "platform/qt/QtTray.h"

#include "platform/qt/LoopInvoker.h"
#include "platform/qt/QtMenuItem.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace ruvia::platform {

QtTray::QtTray(const TraySpec& spec, App& app, std::shared_ptr<LoopInvoker> invoker)
    : id_(spec.id), invoker_(std::move(invoker)), menu_(std::make_unique<QMenu>()),
      menu_items_(spec.menu), menu_on_left_click_(spec.menu_on_left_click),
      on_event_(spec.on_event) {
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
        QObject::connect(action, &QAction::triggered, menu_.get(),
                         [&app, handler = spec.on_menu, id = item->id()] { handler(app, id); });
    }
    native_ = make_native(*this, spec, started_);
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

} // namespace ruvia::platform
