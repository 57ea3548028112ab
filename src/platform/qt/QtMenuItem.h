#pragma once

#include "platform/Platform.h"

#include <QPointer>
#include <memory>

class QAction;

namespace ruvia::platform {

class LoopInvoker;

/// A menu entry backed by a QAction (checkable for check items, a separator action for
/// separators). The action belongs to the event-loop thread; the handle may be used anywhere.
class QtMenuItem final : public MenuItem {
  public:
    /// On the loop thread.
    QtMenuItem(const MenuItemSpec& spec, std::string id, std::shared_ptr<LoopInvoker> invoker);
    ~QtMenuItem() override;

    std::string id() const override { return id_; }
    Status set_checked(bool checked) override;

    /// Loop thread only; null once the application has ended.
    QAction* action() const { return action_; }

  private:
    std::string id_;
    std::shared_ptr<LoopInvoker> invoker_;
    QPointer<QAction> action_;
};

/// A label as QAction shows it literally: '&' doubled so that nothing becomes a mnemonic.
QString literal_menu_text(const std::string& label);

} // namespace ruvia::platform
