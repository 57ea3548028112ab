#include "support/PrivateSessionBus.h"

#include <QProcess>
#include <csignal>
#include <sys/types.h>

namespace ruvia::test {

PrivateSessionBus::~PrivateSessionBus() {
    stop();
}

bool PrivateSessionBus::start(QString* error) {
    QProcess p;
    p.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--fork"), QStringLiteral("--nopidfile"),
             QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        *error = QStringLiteral("dbus-daemon failed: ") +
                 QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 2) {
        *error = QStringLiteral("dbus-daemon printed no address and pid");
        return false;
    }
    address_ = QString::fromLatin1(lines[0].trimmed());
    pid_ = lines[1].trimmed().toLongLong();
    return !address_.isEmpty() && pid_ > 0;
}

QDBusConnection PrivateSessionBus::connection() {
    if (connection_name_.isEmpty()) {
        connection_name_ = QStringLiteral("ruvia-test-bus-") + QString::number(pid_);
        QDBusConnection::connectToBus(address_, connection_name_);
    }
    return QDBusConnection(connection_name_);
}

void PrivateSessionBus::stop() {
    if (!connection_name_.isEmpty()) {
        QDBusConnection::disconnectFromBus(connection_name_);
        connection_name_.clear();
    }
    if (pid_ > 0) {
        ::kill(pid_t(pid_), SIGTERM);
        pid_ = 0;
    }
    address_.clear();
}

} // namespace ruvia::test
