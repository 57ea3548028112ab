#pragma once
// A real org.freedesktop.Notifications service on a private bus: python3-dbusmock's
// notification_daemon template, run by Debian's /usr/bin/python3.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QVariantList>
#include <memory>

namespace ruvia::test {

struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
};

class NotificationDaemonMock final {
  public:
    NotificationDaemonMock() = default;
    ~NotificationDaemonMock();
    NotificationDaemonMock(const NotificationDaemonMock&) = delete;
    NotificationDaemonMock& operator=(const NotificationDaemonMock&) = delete;

    /// Starts the mock on the bus at address; bus is the test's own connection to it, used to
    /// wait for the name and to read the calls.
    bool start(const QString& address, const QDBusConnection& bus, QString* error);
    void stop();

    /// Every Notify call so far, oldest first.
    QList<NotifyCall> notify_calls();
    /// The ids of every CloseNotification call so far, oldest first.
    QList<uint> close_calls();
    /// Emits ActionInvoked(id, action_key) as the daemon does when the user clicks.
    bool invoke_action(uint id, const QString& action_key, QString* error);

  private:
    /// The recorded calls of one method, each as its list of arguments.
    QList<QList<QVariant>> method_calls(const QString& method);
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QDBusConnection> bus_;
};

} // namespace ruvia::test
