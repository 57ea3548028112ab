#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

class QMenu;

namespace ruvia::platform {

class LoopInvoker;

/// A tray icon: QSystemTrayIcon with its context menu (StatusNotifierItem over D-Bus where a
/// watcher runs, else the XEmbed tray). Qt opens the menu on a right click by itself.
class QtTray final : public Tray {
  public:
    /// On the loop thread. app is the application the handlers receive.
    QtTray(const TraySpec& spec, App& app, std::shared_ptr<LoopInvoker> invoker);
    ~QtTray() override;

    std::string id() const override { return id_; }
    Status set_tooltip(const std::string& text) override;

    /// Loop thread: hides the icon (it leaves the tray at once).
    void hide();
    /// Loop thread: destroys the icon and its menu; the handle stays, operations then fail.
    void release();

    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

  private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    std::string id_;
    std::shared_ptr<LoopInvoker> invoker_;
    std::unique_ptr<QMenu> menu_;
    // The items own their actions: the tray keeps them for as long as its menu shows them.
    std::vector<std::shared_ptr<MenuItem>> menu_items_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool menu_on_left_click_ = false;
    TrayEventHandler on_event_;
};

} // namespace ruvia::platform
