#pragma once

#include "platform/Platform.h"
#include "platform/qt/Facilities.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>
#include <vector>

class QMenu;

namespace ruvia::platform {

class LoopInvoker;

/// A tray icon with its context menu. The icon itself is the system's, one implementation per
/// OS: QtTray_linux.cpp (QSystemTrayIcon: StatusNotifierItem over D-Bus where a watcher runs,
/// else the XEmbed tray) and QtTray_win.cpp (the notification-area icon, which also carries
/// the program's notifications).
class QtTray final : public Tray, public NotificationArea {
  public:
    /// On the loop thread. app is the application the handlers receive.
    QtTray(const TraySpec& spec, App& app, std::shared_ptr<LoopInvoker> invoker);
    ~QtTray() override;

    /// Whether the icon reached the system's tray, or why not.
    const Status& started() const { return started_; }

    std::string id() const override { return id_; }
    Status set_tooltip(const std::string& text) override;
    Status show_message(const Notification& notification, std::function<void()> on_click) override;

    /// Loop thread: hides the icon (it leaves the tray at once).
    void hide();
    /// Whether the desktop has a place that shows tray icons now (it may come and go).
    static bool host_present();
    /// Loop thread: destroys the icon and its menu; the handle stays, operations then fail.
    void release();

    /// The Qt tray icon where the tray is one (Linux), else null.
    QSystemTrayIcon* icon() const;
    QMenu* menu() const { return menu_.get(); }

  private:
    // The system's icon, per OS; QtTray.cpp sees only its name.
    struct Native;
    struct NativeDeleter {
        void operator()(Native* native) const;
    };
    using NativePtr = std::unique_ptr<Native, NativeDeleter>;
    static NativePtr make_native(QtTray& tray, const TraySpec& spec, Status& started);
    void activated(QSystemTrayIcon::ActivationReason reason);

    std::string id_;
    std::shared_ptr<LoopInvoker> invoker_;
    std::unique_ptr<QMenu> menu_;
    // The items own their actions: the tray keeps them for as long as its menu shows them.
    std::vector<std::shared_ptr<MenuItem>> menu_items_;
    bool menu_on_left_click_ = false;
    TrayEventHandler on_event_;
    Status started_;
    NativePtr native_;
};

} // namespace ruvia::platform
