// Desktop notifications through org.freedesktop.Notifications on the session bus. Each
// facility has a bus connection of its own, a worker thread on which the server's
// ActionInvoked signals arrive and the activation handlers run, and a sender thread that makes
// the Notify calls: a server that answers slowly, or a page that shows hundreds at once, never
// holds up the event loop. At most 10 leave a second and 64 wait; the rest are dropped.

#include "platform/qt/Facilities.h"

#include "core/Log.h"
#include "core/Names.h"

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
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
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
constexpr std::size_t kPerSecond = 10;
constexpr std::size_t kMaxWaiting = 64;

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
    FreedesktopNotifications(const std::string& app_name, const std::string& desktop_entry,
                             const std::optional<Image>& icon)
        : connection_name_(connection_name()), bus_(connect_session_bus(connection_name_)),
          app_name_(QString::fromStdString(app_name)),
          desktop_entry_(QString::fromStdString(desktop_entry)) {
        // The program's own icon goes with every notification that has none of its own: its
        // pixels are put in the hint's form once.
        if (icon && usable(*icon)) {
            icon_hint_ = image_data(*icon);
        }
        receiver_ = std::make_unique<ActionReceiver>(
            [this](uint id, const QString& key) { on_action(id, key); });
        receiver_->moveToThread(&worker_);
        worker_.setObjectName(QStringLiteral("ruvia-notifications"));
        worker_.start();
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
                     SLOT(action_invoked(uint, QString)));
        sender_ = std::thread([this] { send_loop(); });
    }

    ~FreedesktopNotifications() override {
        {
            std::lock_guard lock(queue_mutex_);
            stopping_ = true;
            queue_.clear();
        }
        queue_changed_.notify_all();
        sender_.join();
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                        receiver_.get(), SLOT(action_invoked(uint, QString)));
        worker_.quit();
        worker_.wait();
        receiver_.reset();
        QDBusConnection::disconnectFromBus(connection_name_);
    }

    /// Queues the notification for the sender thread and returns at once. What the server
    /// answers later is not known here: a failure to show is one line.
    Status show(const Notification& notification) override {
        if (!bus_.isConnected()) {
            return make_error(bus_.lastError().message().toStdString());
        }
        std::lock_guard lock(queue_mutex_);
        if (queue_.size() >= kMaxWaiting) {
            if (!flooded_) {
                flooded_ = true;
                log_line("notificações a mais de seguida: as que não cabem nas " +
                         std::to_string(kMaxWaiting) + " à espera não são mostradas");
            }
            return make_error("notificação não mostrada: há demasiadas à espera");
        }
        queue_.push_back(notification);
        queue_changed_.notify_one();
        return Status::success();
    }

    void withdraw(const std::string& key) override {
        {
            // Still waiting: it is never shown. Being sent: closed once the server answers.
            std::lock_guard lock(queue_mutex_);
            const auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                              [&](const Notification& n) { return n.key == key; });
            if (waiting != queue_.end()) {
                queue_.erase(waiting);
                return;
            }
            if (!key.empty() && sending_key_ == key) {
                withdraw_when_sent_ = true;
                return;
            }
        }
        close_shown(key);
    }

    void add_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(handlers_mutex_);
        handlers_.push_back(std::move(handler));
    }

  private:
    using Clock = std::chrono::steady_clock;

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

    // Closes the notification shown under key, if the server gave it an id.
    void close_shown(const std::string& key) {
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
        close(id);
    }

    void close(uint id) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << id;
        bus_.call(call, QDBus::NoBlock);
    }

    // The sender thread: the queue in order, no more than kPerSecond in any second.
    void send_loop() {
        std::deque<Clock::time_point> recent;
        std::unique_lock lock(queue_mutex_);
        while (true) {
            queue_changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                return;
            }
            const Clock::time_point now = Clock::now();
            while (!recent.empty() && now - recent.front() >= std::chrono::seconds(1)) {
                recent.pop_front();
            }
            if (recent.size() >= kPerSecond) {
                queue_changed_.wait_until(lock, recent.front() + std::chrono::seconds(1),
                                          [this] { return stopping_; });
                continue;
            }
            recent.push_back(now);
            Notification next = std::move(queue_.front());
            queue_.pop_front();
            if (queue_.empty()) {
                flooded_ = false; // the burst is over: the next one gets its own line
            }
            sending_key_ = next.key;
            withdraw_when_sent_ = false;
            lock.unlock();
            send(next);
            lock.lock();
            // A withdraw that came while it was sent, up to this moment, closes it now.
            sending_key_.clear();
            if (std::exchange(withdraw_when_sent_, false)) {
                lock.unlock();
                close_shown(next.key);
                lock.lock();
            }
        }
    }

    void send(const Notification& notification) {
        const Result<uint> sent = notify(notification);
        if (!sent) {
            if (!failing_) {
                failing_ = true;
                log_line("notificação não mostrada: " + sent.error().text);
            }
            return;
        }
        failing_ = false;
        const uint id = *sent;
        remember(id, notification.on_activate);
        if (notification.key.empty()) {
            return;
        }
        {
            std::lock_guard lock(ids_mutex_);
            keys_[notification.key] = id;
            if (keys_.size() > kRememberedIds) {
                keys_.erase(keys_.begin());
            }
        }
    }

    // On the sender thread.
    Result<uint> notify(const Notification& notification) {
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
        } else if (icon_hint_.isValid()) {
            hints.insert(QStringLiteral("image-data"), icon_hint_);
        }
        if (notification.sound && !notification.sound->empty()) {
            const QString sound = *notification.sound == "IM"
                                      ? QStringLiteral("message-new-instant")
                                      : QString::fromStdString(*notification.sound);
            hints.insert(QStringLiteral("sound-name"), sound);
        }
        // Lets the desktop group them under the program and apply its settings for it.
        if (!desktop_entry_.isEmpty()) {
            hints.insert(QStringLiteral("desktop-entry"), desktop_entry_);
        }

        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        call << app_name_ << uint(0)
             << QString::fromLatin1(names::icon.data(), qsizetype(names::icon.size()))
             << QString::fromStdString(notification.title) << body
             << QStringList{kDefaultAction, QStringLiteral("Abrir")} << hints << int(-1);
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return make_error(error_text(reply).toStdString());
        }
        return reply.arguments().constFirst().toUInt();
    }

    // On the sender thread.
    Result<bool> server_reads_markup() {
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
    QString desktop_entry_;
    QVariant icon_hint_;

    // The sender thread's own.
    std::optional<bool> reads_markup_;
    bool failing_ = false;

    std::mutex queue_mutex_;
    std::condition_variable queue_changed_;
    std::deque<Notification> queue_;
    bool flooded_ = false;
    bool stopping_ = false;
    std::string sending_key_;
    bool withdraw_when_sent_ = false;

    std::mutex ids_mutex_;
    std::deque<uint> ids_;
    std::map<uint, std::function<void()>> own_actions_;
    std::map<std::string, uint> keys_;
    std::mutex handlers_mutex_;
    std::vector<std::function<void()>> handlers_;

    QThread worker_;
    std::unique_ptr<ActionReceiver> receiver_;
    std::thread sender_;
};

} // namespace

std::unique_ptr<Notifications> make_notifications(const std::string& app_name,
                                                  const std::string& app_identifier,
                                                  const std::optional<Image>& icon) {
    return std::make_unique<FreedesktopNotifications>(app_name, app_identifier, icon);
}

} // namespace ruvia::platform

#include "Notifications_linux.moc"
