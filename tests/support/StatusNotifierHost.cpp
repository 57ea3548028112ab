#include "support/StatusNotifierHost.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDateTime>

namespace ruvia::test {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

class WatcherAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
  public:
    explicit WatcherAdaptor(QObject* parent, StatusNotifierHost* host)
        : QDBusAbstractAdaptor(parent), host_(host) {
        setAutoRelaySignals(false);
    }
    QStringList registered() const { return host_->items(); }
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }

  public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        host_->register_item(service, message.service());
        Q_EMIT StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString&) { Q_EMIT StatusNotifierHostRegistered(); }

  Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

  private:
    StatusNotifierHost* host_;
};

QString strip_mnemonic(QString label) {
    QString out;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('_')) {
            if (i + 1 < label.size() && label[i + 1] == QLatin1Char('_')) {
                out += QLatin1Char('_');
                ++i;
            }
            continue;
        }
        out += label[i];
    }
    return out;
}

} // namespace

StatusNotifierHost::StatusNotifierHost(QObject* parent) : QObject(parent) {}

StatusNotifierHost::~StatusNotifierHost() {
    if (bus_) {
        bus_->unregisterObject(kWatcherPath);
        bus_->unregisterService(kWatcherService);
    }
}

bool StatusNotifierHost::start(const QDBusConnection& bus, QString* error) {
    bus_ = std::make_unique<QDBusConnection>(bus);
    auto* object = new QObject(this);
    new WatcherAdaptor(object, this);
    if (!bus_->registerObject(kWatcherPath, object, QDBusConnection::ExportAdaptors)) {
        *error = QStringLiteral("cannot export the watcher: ") + bus_->lastError().message();
        return false;
    }
    if (!bus_->registerService(kWatcherService)) {
        *error = QStringLiteral("cannot own org.kde.StatusNotifierWatcher: ") +
                 bus_->lastError().message();
        return false;
    }
    return true;
}

void StatusNotifierHost::register_item(const QString& service, const QString& sender) {
    // An item names itself by bus name, or by object path on the sender's connection.
    const QString item = service.startsWith(QLatin1Char('/')) ? sender + service : service;
    if (!items_.contains(item)) {
        items_.append(item);
    }
}

QString StatusNotifierHost::item_service(const QString& item) const {
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return slash < 0 ? item : item.left(slash);
}

QString StatusNotifierHost::item_path(const QString& item) const {
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
}

QString StatusNotifierHost::menu_path(const QString& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        item_service(item), item_path(item), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    m << kItemInterface << QStringLiteral("Menu");
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const QVariant v = reply.arguments().at(0).value<QDBusVariant>().variant();
    return v.value<QDBusObjectPath>().path();
}

QString StatusNotifierHost::title(const QString& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        item_service(item), item_path(item), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    m << kItemInterface << QStringLiteral("Title");
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString();
}

std::optional<TrayTooltip> StatusNotifierHost::tooltip(const QString& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        item_service(item), item_path(item), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    m << kItemInterface << QStringLiteral("ToolTip");
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // (sa(iiay)ss): icon name, icon pixmaps, title, description.
    const QDBusArgument arg =
        reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    TrayTooltip t;
    QString icon_name;
    arg.beginStructure();
    arg >> icon_name;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0;
        int h = 0;
        QByteArray data;
        arg.beginStructure();
        arg >> w >> h >> data;
        arg.endStructure();
    }
    arg.endArray();
    arg >> t.title >> t.description;
    arg.endStructure();
    return t;
}

QList<TrayMenuEntry> StatusNotifierHost::menu(const QString& item) {
    QList<TrayMenuEntry> out;
    const QString path = menu_path(item);
    if (path.isEmpty()) {
        return out;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(item_service(item), path, kMenuInterface,
                                                    QStringLiteral("GetLayout"));
    m << 0 << 1 << QStringList();
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        return out;
    }
    // (ia{sv}av): the root; its children are variants holding the same structure.
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    int root_id = 0;
    QVariantMap root_props;
    root.beginStructure();
    root >> root_id >> root_props;
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child_variant;
        root >> child_variant;
        const QDBusArgument child = child_variant.variant().value<QDBusArgument>();
        TrayMenuEntry e;
        QVariantMap props;
        child.beginStructure();
        child >> e.id >> props;
        child.beginArray();
        while (!child.atEnd()) {
            QDBusVariant grandchild;
            child >> grandchild;
        }
        child.endArray();
        child.endStructure();
        e.label = props.value(QStringLiteral("label")).toString();
        e.type = props.value(QStringLiteral("type"), QStringLiteral("standard")).toString();
        e.toggle_type = props.value(QStringLiteral("toggle-type")).toString();
        e.toggle_state = props.value(QStringLiteral("toggle-state"), -1).toInt();
        e.enabled = props.value(QStringLiteral("enabled"), true).toBool();
        e.visible = props.value(QStringLiteral("visible"), true).toBool();
        out.append(e);
    }
    root.endArray();
    root.endStructure();
    return out;
}

bool StatusNotifierHost::click_menu_entry(const QString& item, const QString& label,
                                          QString* error) {
    const QList<TrayMenuEntry> entries = menu(item);
    QStringList seen;
    for (const TrayMenuEntry& e : entries) {
        seen << e.label;
        if (strip_mnemonic(e.label) != label) {
            continue;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(item_service(item), menu_path(item),
                                                        kMenuInterface, QStringLiteral("Event"));
        m << e.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
          << uint(QDateTime::currentSecsSinceEpoch());
        const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            *error = reply.errorMessage();
            return false;
        }
        return true;
    }
    *error = QStringLiteral("no menu entry labelled ") + label + QStringLiteral(" in [") +
             seen.join(QStringLiteral(", ")) + QStringLiteral("] of ") + item +
             QStringLiteral(" (menu ") + menu_path(item) + QLatin1Char(')');
    return false;
}

bool StatusNotifierHost::activate(const QString& item, QString* error) {
    QDBusMessage m = QDBusMessage::createMethodCall(item_service(item), item_path(item),
                                                    kItemInterface, QStringLiteral("Activate"));
    m << 0 << 0;
    const QDBusMessage reply = bus_->call(m, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return false;
    }
    return true;
}

} // namespace ruvia::test

#include "StatusNotifierHost.moc"
