// Desktop notifications through org.freedesktop.Notifications on the session bus. Each
// facility has a bus connection of its own and a worker thread on which the server's
// ActionInvoked signals arrive and the activation handlers run.

#include "platform/qt/Facilities.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ruvia::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr int kCallTimeoutMs = 3000;
constexpr std::size_t kRememberedIds = 1024;

// The session bus is the one DBUS_SESSION_BUS_ADDRESS names when it is set, read when the
// facility is made (libdbus would keep the first address it ever saw).
QDBusConnection connect_session_bus(const QString& name) {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return QDBusConnection::connectToBus(address, name);
    }
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

QString connection_name() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("ruvia-notifications-") + QString::number(++counter);
}

QString error_text(const QDBusMessage& reply) {
    if (!reply.errorMessage().isEmpty()) {
        return reply.errorMessage();
    }
    if (!reply.errorName().isEmpty()) {
        return reply.errorName();
    }
    return QStringLiteral("resposta inesperada do serviço de notificações");
}

// Servers that announce body-markup read the body as markup; escaping keeps the text as the
// caller wrote it (and keeps links and images out of it).
QString escape_markup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&')) {
            out += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('<')) {
            out += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

bool has_markup_characters(const QString& text) {
    return text.contains(QLatin1Char('&')) || text.contains(QLatin1Char('<')) ||
           text.contains(QLatin1Char('>'));
}

/// Receives the server's ActionInvoked signal on the facility's worker thread.
class ActionReceiver final : public QObject {
    Q_OBJECT
  public:
    explicit ActionReceiver(std::function<void(uint, const QString&)> on_action)
        : on_action_(std::move(on_action)) {}

  public Q_SLOTS:
    void action_invoked(uint id, const QString& action_key) { on_action_(id, action_key); }

  private:
    std::function<void(uint, const QString&)> on_action_;
};

class FreedesktopNotifications final : public Notifications {
  public:
    FreedesktopNotifications(const std::string& app_name, const std::optional<Image>& icon)
        : connection_name_(connection_name()), bus_(connect_session_bus(connection_name_)),
          app_name_(QString::fromStdString(app_name)) {
        if (icon && usable(*icon)) {
            icon_ = *icon;
        }
        receiver_ = std::make_unique<ActionReceiver>(
            [this](uint id, const QString& key) { on_action(id, key); });
        receiver_->moveToThread(&worker_);
        worker_.setObjectName(QStringLiteral("ruvia-notifications"));
        worker_.start();
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
                     SLOT(action_invoked(uint, QString)));
    }

    ~FreedesktopNotifications() override {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                        receiver_.get(), SLOT(action_invoked(uint, QString)));
        worker_.quit();
        worker_.wait();
        receiver_.reset();
        QDBusConnection::disconnectFromBus(connection_name_);
    }

    Status show(const Notification& notification) override {
        QString body;
        if (notification.body) {
            body = QString::fromStdString(*notification.body);
            if (has_markup_characters(body)) {
                const Result<bool> markup = server_reads_markup();
                if (!markup) {
                    return markup.error();
                }
                if (*markup) {
                    body = escape_markup(body);
                }
            }
        }
        QVariantMap hints;
        if (notification.image && usable(*notification.image)) {
            hints.insert(QStringLiteral("image-data"), image_data(*notification.image));
        } else if (icon_) {
            hints.insert(QStringLiteral("image-data"), image_data(*icon_));
        }
        if (notification.sound && !notification.sound->empty()) {
            const QString sound = *notification.sound == "IM"
                                      ? QStringLiteral("message-new-instant")
                                      : QString::fromStdString(*notification.sound);
            hints.insert(QStringLiteral("sound-name"), sound);
        }

        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        call << app_name_ << uint(0) << QString() << QString::fromStdString(notification.title)
             << body << QStringList{kDefaultAction, QStringLiteral("Abrir")} << hints << int(-1);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return make_error(error_text(reply).toStdString());
        }
        const uint id = reply.arguments().constFirst().toUInt();
        remember(id, notification.on_activate);
        if (!notification.key.empty()) {
            std::lock_guard lock(ids_mutex_);
            keys_[notification.key] = id;
            if (keys_.size() > kRememberedIds) {
                keys_.erase(keys_.begin());
            }
        }
        return Status::success();
    }

    void withdraw(const std::string& key) override {
        uint id = 0;
        {
            std::lock_guard lock(ids_mutex_);
            auto it = keys_.find(key);
            if (it == keys_.end()) {
                return;
            }
            id = it->second;
            keys_.erase(it);
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << id;
        bus_.call(call, QDBus::NoBlock);
    }

    void add_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(handlers_mutex_);
        handlers_.push_back(std::move(handler));
    }

  private:
    static bool usable(const Image& image) {
        return image.width > 0 && image.height > 0 &&
               image.rgba.size() == static_cast<std::size_t>(image.width) *
                                        static_cast<std::size_t>(image.height) * 4u;
    }

    static QVariant image_data(const Image& image) {
        QDBusArgument arg;
        arg.beginStructure();
        arg << image.width << image.height << image.width * 4 << true << 8 << 4
            << QByteArray(reinterpret_cast<const char*>(image.rgba.data()),
                          static_cast<qsizetype>(image.rgba.size()));
        arg.endStructure();
        return QVariant::fromValue(arg);
    }

    Result<bool> server_reads_markup() {
        std::lock_guard lock(capabilities_mutex_);
        if (!reads_markup_) {
            const QDBusMessage reply =
                bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("GetCapabilities")),
                          QDBus::Block, kCallTimeoutMs);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                return make_error(error_text(reply).toStdString());
            }
            reads_markup_ = reply.arguments().constFirst().toStringList().contains(
                QStringLiteral("body-markup"));
        }
        return *reads_markup_;
    }

    void remember(uint id, std::function<void()> on_activate) {
        std::lock_guard lock(ids_mutex_);
        ids_.push_back(id);
        if (on_activate) {
            own_actions_[id] = std::move(on_activate);
        } else {
            own_actions_.erase(id);
        }
        if (ids_.size() > kRememberedIds) {
            own_actions_.erase(ids_.front());
            ids_.pop_front();
        }
    }

    /// The notification's own click action, if it was shown with one.
    std::function<void()> own_action(uint id) {
        std::lock_guard lock(ids_mutex_);
        auto it = own_actions_.find(id);
        return it == own_actions_.end() ? std::function<void()>() : it->second;
    }

    bool is_ours(uint id) {
        std::lock_guard lock(ids_mutex_);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }

    // On the worker thread.
    void on_action(uint id, const QString& action_key) {
        if (action_key != kDefaultAction || !is_ours(id)) {
            return;
        }
        if (auto action = own_action(id)) {
            action();
            return;
        }
        std::vector<std::function<void()>> handlers;
        {
            std::lock_guard lock(handlers_mutex_);
            handlers = handlers_;
        }
        for (const auto& handler : handlers) {
            handler();
        }
    }

    QString connection_name_;
    QDBusConnection bus_;
    QString app_name_;
    std::optional<Image> icon_;

    std::mutex capabilities_mutex_;
    std::optional<bool> reads_markup_;
    std::mutex ids_mutex_;
    std::deque<uint> ids_;
    std::map<uint, std::function<void()>> own_actions_;
    std::map<std::string, uint> keys_;
    std::mutex handlers_mutex_;
    std::vector<std::function<void()>> handlers_;

    QThread worker_;
    std::unique_ptr<ActionReceiver> receiver_;
};

} // namespace

std::unique_ptr<Notifications> make_notifications(const std::string& app_name,
                                                  const std::optional<Image>& icon) {
    return std::make_unique<FreedesktopNotifications>(app_name, icon);
}

} // namespace ruvia::platform

#include "Notifications_linux.moc"
