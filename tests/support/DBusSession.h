#pragma once
// A private D-Bus session bus for one test, with python-dbusmock services on it. Everything
// it starts is stopped when it is destroyed.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace ruvia::test {

class DBusSession final {
  public:
    /// Starts dbus-daemon with a configuration of its own (no activatable services); on
    /// failure returns null and sets *error.
    static std::unique_ptr<DBusSession> start(QString* error);
    ~DBusSession();
    DBusSession(const DBusSession&) = delete;
    DBusSession& operator=(const DBusSession&) = delete;

    /// The bus address, for DBUS_SESSION_BUS_ADDRESS.
    QString address() const { return address_; }

    /// Runs `/usr/bin/python3 -m dbusmock --template <name>` (plus `--parameters <json>` when
    /// given) on this bus and waits until it owns `bus_name`. False and *error on failure.
    bool start_template(const QString& name, const QString& bus_name, QString* error,
                        const QString& parameters_json = {});

  private:
    DBusSession() = default;

    QTemporaryDir dir_;
    QString address_;
    qint64 daemon_pid_ = 0;
    std::vector<std::unique_ptr<QProcess>> mocks_;
};

} // namespace ruvia::test
