#include "support/DBusSession.h"

#include "support/ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace ruvia::test {
namespace {

// Gone, or dead and waiting for whoever adopted it to reap it.
bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 2, 1) == "Z";
}

} // namespace

std::unique_ptr<DBusSession> DBusSession::start(QString* error) {
    std::unique_ptr<DBusSession> session(new DBusSession);
    if (!session->dir_.isValid()) {
        *error = QStringLiteral("no temporary folder: ") + session->dir_.errorString();
        return nullptr;
    }
    const QString config_path = session->dir_.filePath(QStringLiteral("session.conf"));
    QFile config(config_path);
    if (!config.open(QIODevice::WriteOnly)) {
        *error = config.errorString();
        return nullptr;
    }
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=" +
        session->dir_.path().toUtf8() +
        "</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n");
    config.close();

    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config_path, QStringLiteral("--fork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        *error = QStringLiteral("dbus-daemon did not start: ") + daemon.errorString() +
                 QString::fromUtf8(daemon.readAllStandardError());
        return nullptr;
    }
    const QStringList lines = QString::fromUtf8(daemon.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        *error = QStringLiteral("dbus-daemon printed no address and pid");
        return nullptr;
    }
    session->address_ = lines.at(0).trimmed();
    session->daemon_pid_ = lines.at(1).trimmed().toLongLong();
    return session;
}

DBusSession::~DBusSession() {
    for (auto& mock : mocks_) {
        stop_process(*mock);
    }
    if (daemon_pid_ > 0) {
        // Not our child (it forked): wait until it is gone before its folder is removed.
        const auto pid = static_cast<pid_t>(daemon_pid_);
        ::kill(pid, SIGTERM);
        if (!QTest::qWaitFor([pid] { return process_gone(pid); }, 5000)) {
            ::kill(pid, SIGKILL);
        }
    }
}

bool DBusSession::start_template(const QString& name, const QString& bus_name, QString* error,
                                 const QString& parameters_json) {
    auto mock = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    mock->setProcessEnvironment(env);
    mock->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                     name};
    if (!parameters_json.isEmpty()) {
        args << QStringLiteral("--parameters") << parameters_json;
    }
    mock->start(QStringLiteral("/usr/bin/python3"), args);
    if (!mock->waitForStarted(10000)) {
        *error = QStringLiteral("dbusmock did not start: ") + mock->errorString();
        return false;
    }
    QProcess* running = mock.get();
    mocks_.push_back(std::move(mock));

    const QString probe_name = QStringLiteral("dbus-session-probe");
    bool owned = false;
    {
        QDBusConnection probe = QDBusConnection::connectToBus(address_, probe_name);
        owned = QTest::qWaitFor(
            [&] {
                return running->state() != QProcess::Running ||
                       probe.interface()->isServiceRegistered(bus_name).value();
            },
            20000);
        owned = owned && running->state() == QProcess::Running;
    }
    QDBusConnection::disconnectFromBus(probe_name);
    if (!owned) {
        *error = QStringLiteral("dbusmock did not take ") + bus_name;
    }
    return owned;
}

} // namespace ruvia::test
