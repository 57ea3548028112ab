#include "platform/qt/Facilities.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <mutex>
#include <thread>
#include <vector>

namespace ruvia::platform {
namespace {

// Windows shows a notification through a notification-area icon of its own: the system turns
// the icon's message into a toast, and reports a click on it as messageClicked. The icon is
// present only while a notification is on screen.
class TrayNotifications final : public Notifications {
  public:
    TrayNotifications(const std::string&, const std::optional<Image>& icon) {
        if (icon) {
            const QImage image(icon->rgba.data(), icon->width, icon->height, icon->width * 4,
                               QImage::Format_RGBA8888);
            icon_ = QIcon(QPixmap::fromImage(image.copy()));
        }
    }

    Status show(const Notification& n) override {
        if (!QSystemTrayIcon::supportsMessages()) {
            return make_error("the notification area cannot show notifications");
        }
        Status status;
        QMetaObject::invokeMethod(
            qApp,
            [this, n] {
                ensure_tray();
                {
                    // A click on the toast belongs to the message shown last.
                    std::lock_guard lock(mutex_);
                    last_action_ = n.on_activate;
                }
                tray_->show();
                tray_->showMessage(QString::fromStdString(n.title),
                                   QString::fromStdString(n.body.value_or(std::string())), icon_,
                                   10000);
                // The sound is the system's notification sound; "IM" needs no mapping here.
                hide_timer_.start(15000);
            },
            Qt::AutoConnection);
        return status;
    }

    void add_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        handlers_.push_back(std::move(handler));
    }

  private:
    void ensure_tray() {
        if (tray_) {
            return;
        }
        tray_ = std::make_unique<QSystemTrayIcon>(icon_);
        tray_->setToolTip(QStringLiteral("RUVIA"));
        hide_timer_.setSingleShot(true);
        QObject::connect(&hide_timer_, &QTimer::timeout, tray_.get(), &QSystemTrayIcon::hide);
        QObject::connect(tray_.get(), &QSystemTrayIcon::messageClicked, tray_.get(), [this] {
            tray_->hide();
            std::vector<std::function<void()>> handlers;
            {
                std::lock_guard lock(mutex_);
                handlers =
                    last_action_ ? std::vector<std::function<void()>>{last_action_} : handlers_;
            }
            // Handlers run off the event loop, like the other systems' notification workers.
            std::thread([handlers] {
                for (const auto& h : handlers) {
                    h();
                }
            }).detach();
        });
    }

    QIcon icon_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QTimer hide_timer_;
    std::mutex mutex_;
    std::vector<std::function<void()>> handlers_;
    std::function<void()> last_action_;
};

} // namespace

std::unique_ptr<Notifications> make_notifications(const std::string& app_name,
                                                  const std::optional<Image>& icon) {
    return std::make_unique<TrayNotifications>(app_name, icon);
}

} // namespace ruvia::platform
