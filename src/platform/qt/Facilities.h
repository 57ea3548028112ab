#pragma once
// The per-OS facilities the Qt application object owns. Each has one implementation per OS
// (Notifications_, Autostart_, Opener_ and Paths_ with _linux.cpp / _win.cpp, chosen by CMake),
// SingleInstance.cpp serves both, and QtHttp.cpp makes the HTTP client.

#include "platform/Platform.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace ruvia::platform {

/// The tray icon as a place to show notifications, where the system shows them through the
/// program's icon in its notification area (Windows).
class NotificationArea {
  public:
    virtual ~NotificationArea() = default;
    /// Any thread. A later notification replaces an earlier one still on screen; on_click
    /// runs on the event-loop thread when the user clicks the notification.
    virtual Status show_message(const Notification& notification,
                                std::function<void()> on_click) = 0;
};

/// A notification facility that needs the tray icon to show anything (Windows). The
/// application hands it the tray once the tray exists, and null when the tray goes.
class TrayNotifications : public Notifications {
  public:
    virtual void set_area(std::shared_ptr<NotificationArea> area) = 0;
};

/// Desktop notifications (Linux: org.freedesktop.Notifications on the session bus, sent off the
/// event loop and paced, with the desktop entry `app_identifier` named in each; Windows: through
/// the tray icon, see TrayNotifications).
std::unique_ptr<Notifications> make_notifications(const std::string& app_name,
                                                  const std::string& app_identifier,
                                                  const std::optional<Image>& icon);
/// Start at sign-in for this user (Linux: an XDG autostart entry; Windows: HKCU Run value).
/// `appimage_file`: the AppImage file this copy runs from, or empty (Linux only).
std::unique_ptr<Autostart> make_autostart(const std::string& product_name,
                                          const std::string& app_identifier,
                                          const std::string& appimage_file);
/// The default handler for URLs (Linux: xdg-open; Windows: ShellExecuteW "open").
std::unique_ptr<Opener> make_opener();
std::unique_ptr<Paths> make_paths(const std::string& app_identifier);
/// The HTTP client on the shell's shared asynchronous runtime (a network thread of its own).
std::unique_ptr<Http> make_http();

/// One instance per user and application identifier, safe when two copies start at once.
class SingleInstance {
  public:
    virtual ~SingleInstance() = default;
    using OnSecondInstance =
        std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;
    /// Either becomes the primary instance (true; later second starts reach on_second on the
    /// calling thread's event loop) or hands args and cwd to the running one (false). A
    /// running instance that cannot be reached also gives false.
    virtual bool claim(const std::vector<std::string>& args, const std::string& cwd,
                       OnSecondInstance on_second) = 0;
    /// Gives the claim up, so that a copy started next can make its own.
    virtual void release() {}
    /// Whether a running copy answers under the key now (after release(): the next one).
    virtual bool answers() { return false; }
};
/// key: application identifier; the user is added by the implementation.
std::unique_ptr<SingleInstance> make_single_instance(const std::string& key);

} // namespace ruvia::platform
