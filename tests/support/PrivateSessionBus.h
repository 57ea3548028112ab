#pragma once
// A D-Bus session bus of the test's own (dbus-daemon --session --fork), so that notification
// daemons, tray hosts and the shell under test never meet the user's session.

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>

namespace ruvia::test {

class PrivateSessionBus final {
  public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool start(QString* error);
    void stop();
    /// The value for DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return address_; }
    /// The test process's own connection to this bus (opened on first use).
    QDBusConnection connection();

  private:
    QString address_;
    qint64 pid_ = 0;
    QString connection_name_;
};

} // namespace ruvia::test
