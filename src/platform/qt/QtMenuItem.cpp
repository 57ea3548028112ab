#include "platform/qt/QtMenuItem.h"

#include "platform/qt/LoopInvoker.h"

#include <QAction>

namespace ruvia::platform {

QString literal_menu_text(const std::string& label) {
    QString text = QString::fromStdString(label);
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

QtMenuItem::QtMenuItem(const MenuItemSpec& spec, std::string id,
                       std::shared_ptr<LoopInvoker> invoker)
    : id_(std::move(id)), invoker_(std::move(invoker)) {
    auto* action = new QAction;
    switch (spec.kind) {
    case MenuItemSpec::Kind::Separator:
        action->setSeparator(true);
        break;
    case MenuItemSpec::Kind::Check:
        action->setCheckable(true);
        action->setChecked(spec.checked);
        [[fallthrough]];
    case MenuItemSpec::Kind::Plain:
        action->setText(literal_menu_text(spec.label));
        action->setEnabled(spec.enabled);
        break;
    }
    action->setShortcutVisibleInContextMenu(false);
    action->setMenuRole(QAction::NoRole);
    action_ = action;
}

QtMenuItem::~QtMenuItem() {
    if (!action_) {
        return;
    }
    if (invoker_->on_loop()) {
        delete action_.data();
    } else {
        action_->deleteLater();
    }
}

Status QtMenuItem::set_checked(bool checked) {
    return invoker_->call<Status>([this, checked]() -> Status {
        if (!action_) {
            return make_error("the menu item no longer exists");
        }
        if (!action_->isCheckable()) {
            return make_error("the menu item `" + id_ + "` is not a check item");
        }
        action_->setChecked(checked);
        return Status::success();
    });
}

} // namespace ruvia::platform
