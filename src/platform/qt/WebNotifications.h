#pragma once

#include "platform/Platform.h"
#include "platform/qt/OwnOrigins.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QWebEngineNotification;
class QWebEngineProfile;

namespace ruvia::platform {

/// The pages' own notifications (`new Notification(...)` after the user allowed them) shown
/// through the application's notification facility, for the shell's own origins only: title,
/// body and the page's icon. A click brings the main window forward and fires the page's
/// onclick; the page's close() withdraws the notification where the desktop allows it. Lives on
/// the profile; event-loop thread.
class WebNotifications final : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<void(const Notification& notification)> notify;
        std::function<void(const std::string& key)> withdraw;
        /// Brings the main window forward (event loop).
        std::function<void()> show_main_window;
        /// Runs a function on the event loop; called from the facility's worker thread.
        std::function<void(std::function<void()>)> post;
    };

    WebNotifications(QWebEngineProfile* profile, OwnOrigins own, Hooks hooks);
    ~WebNotifications() override;

    /// Icons larger than this (either side) are scaled down before they are shown.
    static constexpr int max_icon_side = 256;

  private:
    void present(std::unique_ptr<QWebEngineNotification> notification);
    void clicked(unsigned number);
    void closed_by_page(unsigned number);
    static std::string key_of(unsigned number) { return "web-" + std::to_string(number); }

    OwnOrigins own_;
    Hooks hooks_;
    unsigned next_ = 0;
    std::map<unsigned, std::unique_ptr<QWebEngineNotification>> shown_; ///< oldest first
};

} // namespace ruvia::platform
