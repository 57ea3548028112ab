#include "support/NotificationDaemonMock.h"

#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace ruvia::test {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");
} // namespace

NotificationDaemonMock::~NotificationDaemonMock() {
    stop();
}

bool NotificationDaemonMock::start(const QString& address, const QDBusConnection& bus,
                                   QString* error) {
    bus_ = std::make_unique<QDBusConnection>(bus);
    process_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("PYTHONHOME"));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                     QStringLiteral("--template"), QStringLiteral("notification_daemon")});
    if (!process_->waitForStarted(5000)) {
        *error = QStringLiteral("dbusmock did not start");
        return false;
    }
    if (!wait_until([&] { return bus_->interface()->isServiceRegistered(kService).value(); },
                    20000)) {
        *error = QStringLiteral("org.freedesktop.Notifications did not appear on the private bus");
        return false;
    }
    return true;
}

void NotificationDaemonMock::stop() {
    if (process_) {
        stop_process(*process_);
    }
    process_.reset();
}

QList<QList<QVariant>> NotificationDaemonMock::method_calls(const QString& method) {
    QList<QList<QVariant>> out;
    if (!bus_) {
        return out;
    }
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("GetMethodCalls"));
    m << method;
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return out;
    }
    // a(tav): a timestamp and the call's arguments, each in a variant.
    const QDBusArgument calls = reply.arguments().at(0).value<QDBusArgument>();
    calls.beginArray();
    while (!calls.atEnd()) {
        qulonglong stamp = 0;
        QList<QVariant> args;
        calls.beginStructure();
        calls >> stamp;
        calls.beginArray();
        while (!calls.atEnd()) {
            QDBusVariant v;
            calls >> v;
            args.append(v.variant());
        }
        calls.endArray();
        calls.endStructure();
        out.append(args);
    }
    calls.endArray();
    return out;
}

QList<NotifyCall> NotificationDaemonMock::notify_calls() {
    QList<NotifyCall> out;
    for (const QList<QVariant>& args : method_calls(QStringLiteral("Notify"))) {
        NotifyCall c;
        c.app_name = args.value(0).toString();
        c.replaces_id = args.value(1).toUInt();
        c.app_icon = args.value(2).toString();
        c.summary = args.value(3).toString();
        c.body = args.value(4).toString();
        c.actions = args.value(5).toStringList();
        if (args.value(6).canConvert<QDBusArgument>()) {
            const QDBusArgument hints = args.value(6).value<QDBusArgument>();
            hints >> c.hints;
        } else {
            c.hints = args.value(6).toMap();
        }
        c.expire_timeout = args.value(7).toInt();
        out.append(c);
    }
    return out;
}

QList<uint> NotificationDaemonMock::close_calls() {
    QList<uint> out;
    for (const QList<QVariant>& args : method_calls(QStringLiteral("CloseNotification"))) {
        out.append(args.value(0).toUInt());
    }
    return out;
}

bool NotificationDaemonMock::invoke_action(uint id, const QString& action_key, QString* error) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(kService, kPath, kMock, QStringLiteral("EmitSignal"));
    m << kService << QStringLiteral("ActionInvoked") << QStringLiteral("us")
      << QVariant::fromValue(QVariantList{QVariant::fromValue(id), action_key});
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace ruvia::test
