#include "support/AccessibilityBus.h"

#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ruvia::test {

namespace {
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kReader = QStringLiteral(RUVIA_TEST_SUPPORT_DIR "/atspi-tree.py");
} // namespace

std::optional<qsizetype> AccessibleTree::find(const QString& role, const QString& name,
                                              qsizetype from) const {
    for (qsizetype i = from; i < nodes.size(); ++i) {
        if (nodes[i].role == role && nodes[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

bool AccessibleTree::has_below(qsizetype ancestor, const QString& role, const QString& name) const {
    const int depth = nodes[ancestor].depth;
    for (qsizetype i = ancestor + 1; i < nodes.size() && nodes[i].depth > depth; ++i) {
        if (nodes[i].role == role && nodes[i].name == name) {
            return true;
        }
    }
    return false;
}

bool AccessibleTree::any_named(const QString& name) const {
    for (const AccessibleNode& node : nodes) {
        if (node.name == name) {
            return true;
        }
    }
    return false;
}

QString AccessibleTree::text() const {
    QString out;
    for (const AccessibleNode& node : nodes) {
        out += QString(node.depth * 2, QLatin1Char(' ')) + node.role + QStringLiteral(" \"") +
               node.name + QStringLiteral("\"");
        if (!node.states.isEmpty()) {
            out += QStringLiteral(" [") + node.states.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        out += QLatin1Char('\n');
    }
    return out;
}

AccessibilityBus::~AccessibilityBus() {
    stop();
}

bool AccessibilityBus::start(const QString& address, const QDBusConnection& bus,
                             const QString& display, QString* error, bool screen_reader) {
    address_ = address;
    bus_ = std::make_unique<QDBusConnection>(bus);
    launcher_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QStringLiteral("DISPLAY"), display);
    launcher_->setProcessEnvironment(env);
    launcher_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher_->setStandardOutputFile(QProcess::nullDevice());
    launcher_->start(kLauncher, {QStringLiteral("--launch-immediately")});
    if (!launcher_->waitForStarted(5000)) {
        *error = kLauncher + QStringLiteral(" did not start (package at-spi2-core)");
        return false;
    }
    if (!wait_until([&] { return bus_->interface()->isServiceRegistered(kService).value(); },
                    20000)) {
        *error = QStringLiteral("org.a11y.Bus did not appear on the private bus");
        return false;
    }
    return !screen_reader || (set_flag(QStringLiteral("IsEnabled"), true, error) &&
                              set_flag(QStringLiteral("ScreenReaderEnabled"), true, error));
}

bool AccessibilityBus::set_flag(const QString& name, bool value, QString* error) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    m << QStringLiteral("org.a11y.Status") << name << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("cannot set ") + name + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    return true;
}

void AccessibilityBus::stop() {
    if (launcher_) {
        stop_process(*launcher_);
    }
    launcher_.reset();
}

std::optional<AccessibleTree> AccessibilityBus::tree_of(qint64 pid, QString* error) const {
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    env.remove(QStringLiteral("PYTHONPATH"));
    env.remove(QStringLiteral("PYTHONHOME"));
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral("/usr/bin/python3"), {kReader, QString::number(pid)});
    // The harness's servers live on this thread: they keep answering while the tree is read.
    if (!reader.waitForStarted(5000) ||
        !wait_until([&] { return reader.state() == QProcess::NotRunning; }, 30000)) {
        stop_process(reader);
        *error = QStringLiteral("the tree reader did not finish");
        return std::nullopt;
    }
    if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        *error = QStringLiteral("the tree reader found no program %1: %2")
                     .arg(pid)
                     .arg(QString::fromUtf8(reader.readAllStandardError()));
        return std::nullopt;
    }
    AccessibleTree tree;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        AccessibleNode node;
        node.depth = o.value(QStringLiteral("depth")).toInt();
        node.role = o.value(QStringLiteral("role")).toString();
        node.name = o.value(QStringLiteral("name")).toString();
        for (const QJsonValue& state : o.value(QStringLiteral("states")).toArray()) {
            node.states.append(state.toString());
        }
        tree.nodes.append(node);
    }
    return tree;
}

} // namespace ruvia::test
