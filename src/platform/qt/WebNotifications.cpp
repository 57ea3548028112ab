#include "platform/qt/WebNotifications.h"

#include <QImage>
#include <QPointer>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

namespace ruvia::platform {

namespace {

// A page that never closes its notifications does not make the list grow without end: the
// oldest are forgotten (their clicks then do nothing).
constexpr std::size_t kKeptNotifications = 64;

std::optional<Image> to_image(QImage icon) {
    if (icon.isNull()) {
        return std::nullopt;
    }
    if (icon.width() > WebNotifications::max_icon_side ||
        icon.height() > WebNotifications::max_icon_side) {
        icon = icon.scaled(WebNotifications::max_icon_side, WebNotifications::max_icon_side,
                           Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    Image image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rgba.reserve(std::size_t(rgba.width()) * std::size_t(rgba.height()) * 4u);
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* line = rgba.constScanLine(y);
        image.rgba.insert(image.rgba.end(), line, line + std::size_t(rgba.width()) * 4u);
    }
    return image;
}

} // namespace

WebNotifications::WebNotifications(QWebEngineProfile* profile, OwnOrigins own, Hooks hooks)
    : QObject(profile), own_(std::move(own)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("ruvia-web-notifications"));
    QPointer<WebNotifications> self(this);
    profile->setNotificationPresenter([self](std::unique_ptr<QWebEngineNotification> notification) {
        if (self) {
            self->present(std::move(notification));
        }
    });
}

WebNotifications::~WebNotifications() = default;

void WebNotifications::present(std::unique_ptr<QWebEngineNotification> notification) {
    if (!notification || !own_.contains(notification->origin()) || !hooks_.notify) {
        return; // dropped: nothing reaches the desktop
    }
    const unsigned number = ++next_;
    QWebEngineNotification* page_side = notification.get();
    connect(page_side, &QWebEngineNotification::closed, this,
            [this, number] { closed_by_page(number); });

    Notification note;
    note.title = notification->title().toStdString();
    if (!notification->message().isEmpty()) {
        note.body = notification->message().toStdString();
    }
    note.image = to_image(notification->icon());
    note.key = key_of(number);
    QPointer<WebNotifications> self(this);
    const auto post = hooks_.post;
    note.on_activate = [self, number, post] {
        // On the facility's worker thread: the rest happens on the event loop.
        if (post) {
            post([self, number] {
                if (self) {
                    self->clicked(number);
                }
            });
        }
    };
    shown_.emplace(number, std::move(notification));
    if (shown_.size() > kKeptNotifications) {
        shown_.erase(shown_.begin());
    }
    hooks_.notify(note);
    page_side->show();
}

void WebNotifications::clicked(unsigned number) {
    if (hooks_.show_main_window) {
        hooks_.show_main_window();
    }
    if (auto it = shown_.find(number); it != shown_.end()) {
        it->second->click();
    }
}

void WebNotifications::closed_by_page(unsigned number) {
    auto it = shown_.find(number);
    if (it == shown_.end()) {
        return;
    }
    if (hooks_.withdraw) {
        hooks_.withdraw(key_of(number));
    }
    // The engine is still inside the page's close(); the object goes afterwards.
    it->second.release()->deleteLater();
    shown_.erase(it);
}

} // namespace ruvia::platform
