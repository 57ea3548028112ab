// Desktop notifications on Windows: shown through the program's one tray icon (the system
// turns the icon's balloon into a toast). A click runs the notification's own action or the
// activation handlers on a worker thread, as the other systems' notification workers do.

#include "platform/qt/Facilities.h"

#include <mutex>
#include <thread>
#include <vector>

namespace ruvia::platform {
namespace {

class WindowsNotifications final : public TrayNotifications {
  public:
    explicit WindowsNotifications(std::string app_name) : app_name_(std::move(app_name)) {}

    void set_area(std::shared_ptr<NotificationArea> area) override {
        std::lock_guard lock(mutex_);
        area_ = std::move(area);
    }

    Status show(const Notification& notification) override {
        std::shared_ptr<NotificationArea> area;
        {
            std::lock_guard lock(mutex_);
            area = area_;
        }
        if (!area) {
            // Never an icon of its own: the system would show a second one for the program.
            return make_error("o ícone do " + app_name_ + " ainda não está na área de notificação");
        }
        return area->show_message(notification,
                                  [this, own = notification.on_activate] { clicked(own); });
    }

    void add_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }

  private:
    // On the event loop; the handlers run off it.
    void clicked(const std::function<void()>& own) {
        std::vector<std::function<void()>> handlers;
        if (own) {
            handlers.push_back(own);
        } else {
            std::lock_guard lock(mutex_);
            handlers = handlers_;
        }
        std::thread([handlers = std::move(handlers)] {
            for (const auto& handler : handlers) {
                handler();
            }
        }).detach();
    }

    std::string app_name_;
    std::mutex mutex_;
    std::shared_ptr<NotificationArea> area_;
    std::vector<std::function<void()>> handlers_;
};

} // namespace

std::unique_ptr<Notifications> make_notifications(const std::string& app_name, const std::string&,
                                                  const std::optional<Image>&) {
    return std::make_unique<WindowsNotifications>(app_name);
}

} // namespace ruvia::platform
