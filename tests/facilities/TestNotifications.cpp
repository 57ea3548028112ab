// Notifications against python-dbusmock's notification server on a private session bus: what
// Notify receives (the desktop entry and the program's icon name included), which
// ActionInvoked signals reach the activation handlers and on which thread, the error or the line
// when nobody serves notifications, and a flood that is paced and cut instead of sent whole.

#include "platform/qt/Facilities.h"
#include "shell/StderrCapture.h"
#include "support/DBusSession.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace ruvia::platform;
using ruvia::Image;
using ruvia::Status;
using ruvia::test::count;
using ruvia::test::DBusSession;

Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

struct NotifyCall {
    QString app_name;
    uint replaces_id = 0;
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;
    // image-data, taken apart
    QList<int> image_header; // width, height, rowstride, bits per sample, channels
    bool image_alpha = false;
    QByteArray image_bytes;
};

const Image kIcon{2, 1, {255, 0, 0, 255, 0, 255, 0, 128}};
const std::string kDesktopEntry = "example.ruvia.desktop";

} // namespace

class TestNotifications final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        QString error;
        session_ = DBusSession::start(&error);
        QVERIFY2(session_, qPrintable(error));
        QVERIFY2(session_->start_template(QStringLiteral("notification_daemon"), kService, &error),
                 qPrintable(error));
        qputenv("DBUS_SESSION_BUS_ADDRESS", session_->address().toUtf8());
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(session_->address(), QStringLiteral("test")));
        QVERIFY(bus_->isConnected());
        notifications_ = make_notifications("RUVIA", kDesktopEntry, kIcon);
    }

    void cleanupTestCase() {
        notifications_.reset();
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
        session_.reset();
    }

    void notify_carries_title_body_and_hints_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<std::string>>("body");
        QTest::addColumn<std::optional<std::string>>("sound");
        QTest::addColumn<QString>("sent_body");
        QTest::addColumn<QString>("sent_sound");
        QTest::addRow("title only") << QStringLiteral("Olá") << std::optional<std::string>()
                                    << std::optional<std::string>() << QString() << QString();
        QTest::addRow("body and IM sound")
            << QStringLiteral("RUVIA") << std::optional<std::string>("Mensagem nova\nde Ana")
            << std::optional<std::string>("IM") << QStringLiteral("Mensagem nova\nde Ana")
            << QStringLiteral("message-new-instant");
        QTest::addRow("empty title")
            << QString() << std::optional<std::string>("x") << std::optional<std::string>()
            << QStringLiteral("x") << QString();
        // This server reads markup in bodies: the text must come out as written.
        QTest::addRow("markup characters in the body")
            << QStringLiteral("a <b> & c")
            << std::optional<std::string>("<a href=\"x\">1 < 2 & 3</a>")
            << std::optional<std::string>()
            << QStringLiteral("&lt;a href=\"x\"&gt;1 &lt; 2 &amp; 3&lt;/a&gt;") << QString();
    }
    void notify_carries_title_body_and_hints() {
        QFETCH(QString, title);
        QFETCH(std::optional<std::string>, body);
        QFETCH(std::optional<std::string>, sound);
        QFETCH(QString, sent_body);
        QFETCH(QString, sent_sound);
        const qsizetype before = notify_calls(*bus_).size();
        const Status status = notifications_->show({title.toStdString(), body, sound});
        QVERIFY2(status.ok(), status.error().text.c_str());

        QTRY_COMPARE_WITH_TIMEOUT(notify_calls(*bus_).size(), before + 1, 10000);
        const NotifyCall call = notify_calls(*bus_).constLast();
        QCOMPARE(call.app_name, QStringLiteral("RUVIA"));
        QCOMPARE(call.replaces_id, 0u);
        QCOMPARE(call.app_icon, QStringLiteral("ruvia-desktop"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QString::fromStdString(kDesktopEntry));
        QCOMPARE(call.summary, title);
        QCOMPARE(call.body, sent_body);
        QCOMPARE(call.actions, QStringList({QStringLiteral("default"), QStringLiteral("Abrir")}));
        QCOMPARE(call.expire_timeout, -1);
        QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(), sent_sound);
        QCOMPARE(call.hints.contains(QStringLiteral("sound-name")), !sent_sound.isEmpty());
        QCOMPARE(call.image_header, QList<int>({2, 1, 8, 8, 4}));
        QCOMPARE(call.image_alpha, true);
        QCOMPARE(call.image_bytes, QByteArray(reinterpret_cast<const char*>(kIcon.rgba.data()),
                                              static_cast<qsizetype>(kIcon.rgba.size())));
    }

    void default_action_on_our_notification_runs_the_handlers_off_the_main_thread() {
        std::mutex mutex;
        std::vector<QThread*> threads;
        std::atomic<int> second{0};
        auto facility = make_notifications("RUVIA", kDesktopEntry, std::nullopt);
        facility->add_activation_handler([&] {
            std::lock_guard lock(mutex);
            threads.push_back(QThread::currentThread());
        });
        facility->add_activation_handler([&] { ++second; });
        const qsizetype before = notify_calls(*bus_).size();
        QVERIFY(facility->show({"Nova mensagem", std::nullopt, std::nullopt}).ok());
        // The mock numbers notifications 1, 2, 3... and this one is the latest.
        QTRY_COMPARE_WITH_TIMEOUT(notify_calls(*bus_).size(), before + 1, 10000);
        const uint ours = uint(before + 1);

        emit_action_invoked(ours + 1000, QStringLiteral("default")); // not this process's
        emit_action_invoked(ours, QStringLiteral("other"));
        emit_action_invoked(ours, QStringLiteral("default"));
        QTRY_VERIFY_WITH_TIMEOUT(second.load() >= 1, 10000);
        QTest::qWait(200); // a wrongly accepted signal would have been counted by now
        QCOMPARE(second.load(), 1);
        {
            std::lock_guard lock(mutex);
            QCOMPARE(threads.size(), std::size_t(1));
            QVERIFY(threads.front() != nullptr);
            QVERIFY(threads.front() != QCoreApplication::instance()->thread());
        }
        emit_action_invoked(ours, QStringLiteral("default")); // every activation counts
        QTRY_COMPARE_WITH_TIMEOUT(second.load(), 2, 10000);
        facility.reset(); // stops its worker with handlers registered
    }

    void notification_with_its_own_action_runs_that_instead_of_the_handlers() {
        std::atomic<int> handlers{0};
        std::atomic<int> own{0};
        std::atomic<QThread*> own_thread{nullptr};
        auto facility = make_notifications("RUVIA", kDesktopEntry, std::nullopt);
        facility->add_activation_handler([&] { ++handlers; });
        Notification done{"Transferência concluída", std::string("a.txt"), std::nullopt};
        done.on_activate = [&] {
            own_thread = QThread::currentThread();
            ++own;
        };
        const qsizetype before = notify_calls(*bus_).size();
        QVERIFY(facility->show(done).ok());
        QVERIFY(facility->show({"Nova mensagem", std::nullopt, std::nullopt}).ok());
        QTRY_COMPARE_WITH_TIMEOUT(notify_calls(*bus_).size(), before + 2, 10000);
        const uint with_action = uint(before + 1);
        const uint plain = with_action + 1;

        emit_action_invoked(with_action, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(own.load(), 1, 10000);
        emit_action_invoked(plain, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(handlers.load(), 1, 10000);
        QTest::qWait(200); // a click routed both ways would have been counted by now
        QCOMPARE(own.load(), 1);
        QCOMPARE(handlers.load(), 1);
        QVERIFY(own_thread.load() != QCoreApplication::instance()->thread());
        facility.reset();
    }

    // Servers started on demand by the bus appear after the facility has subscribed.
    void server_that_appears_later_is_heard() {
        QString error;
        auto later = DBusSession::start(&error);
        QVERIFY2(later, qPrintable(error));
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", later->address().toUtf8());
        auto facility = make_notifications("RUVIA", kDesktopEntry, std::nullopt);
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        std::atomic<int> activations{0};
        facility->add_activation_handler([&] { ++activations; });
        {
            ruvia::test::StderrCapture captured;
            QVERIFY(facility->show({"t", std::nullopt, std::nullopt}).ok());
            QTRY_COMPARE_WITH_TIMEOUT(count(captured.text(), "RUVIA: notificação não mostrada: "),
                                      1, 10000);
        }

        QVERIFY2(later->start_template(QStringLiteral("notification_daemon"), kService, &error),
                 qPrintable(error));
        QVERIFY(facility->show({"t", std::nullopt, std::nullopt}).ok());
        QDBusConnection probe =
            QDBusConnection::connectToBus(later->address(), QStringLiteral("later"));
        QTRY_COMPARE_WITH_TIMEOUT(notify_calls(probe).size(), 1, 10000);
        emit_action_invoked(probe, 1, QStringLiteral("default"));
        QDBusConnection::disconnectFromBus(QStringLiteral("later"));
        QTRY_COMPARE_WITH_TIMEOUT(activations.load(), 1, 10000);
    }

    void body_stays_plain_for_servers_without_markup() {
        QString error;
        auto plain = DBusSession::start(&error);
        QVERIFY2(plain, qPrintable(error));
        QVERIFY2(plain->start_template(QStringLiteral("notification_daemon"), kService, &error,
                                       QStringLiteral("{\"capabilities\": \"body actions\"}")),
                 qPrintable(error));
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", plain->address().toUtf8());
        auto facility = make_notifications("RUVIA", kDesktopEntry, std::nullopt);
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        QVERIFY(facility->show({"t", std::string("1 < 2 & <b>3</b>"), std::nullopt}).ok());

        QDBusConnection probe =
            QDBusConnection::connectToBus(plain->address(), QStringLiteral("plain"));
        QTRY_COMPARE_WITH_TIMEOUT(notify_calls(probe).size(), 1, 10000);
        const QList<NotifyCall> calls = notify_calls(probe);
        QDBusConnection::disconnectFromBus(QStringLiteral("plain"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.constFirst().body, QStringLiteral("1 < 2 & <b>3</b>"));
        QVERIFY(!calls.constFirst().hints.contains(QStringLiteral("image-data")));
    }

    // Without a bus the failure is known at once; without a server it is known when the bus
    // answers, off the event loop: one line, however many notifications fail in a row.
    void show_without_a_server_data() {
        QTest::addColumn<bool>("bus");
        QTest::addRow("bus without notification server") << true;
        QTest::addRow("no bus at all") << false;
    }
    void show_without_a_server() {
        QFETCH(bool, bus);
        std::unique_ptr<DBusSession> empty;
        QString address = QStringLiteral("unix:path=/nonexistent/ruvia-test-bus");
        if (bus) {
            QString error;
            empty = DBusSession::start(&error);
            QVERIFY2(empty, qPrintable(error));
            address = empty->address();
        }
        const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        auto facility = make_notifications("RUVIA", kDesktopEntry, kIcon);
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
        ruvia::test::StderrCapture captured;
        const Status status = facility->show({"t", std::string("b"), std::string("IM")});
        if (!bus) {
            QVERIFY(!status.ok());
            QVERIFY(!status.error().text.empty());
            return;
        }
        QVERIFY(status.ok());
        QVERIFY(facility->show({"t", std::string("b"), std::nullopt}).ok());
        QTRY_COMPARE_WITH_TIMEOUT(count(captured.text(), "RUVIA: notificação não mostrada: "), 1,
                                  10000);
        facility.reset(); // both sent and answered
        const std::string lines = captured.text();
        QCOMPARE(count(lines, "RUVIA: "), 1);
        QVERIFY2(lines.find(kService.toStdString()) != std::string::npos, lines.c_str());
    }

    // A page's close() right after its new Notification(): whether the notification still
    // waited, was on its way or was shown, it does not stay on the desktop. A marker shown next
    // arrives after whatever became of it (the facility keeps the order).
    void withdrawn_at_once_does_not_stay() {
        for (int round = 0; round < 40; ++round) {
            const qsizetype before = notify_calls(*bus_).size();
            Notification note{"Efémera", std::nullopt, std::nullopt};
            note.key = "web-" + std::to_string(round);
            QVERIFY(notifications_->show(note).ok());
            // From at once to a few milliseconds later: waiting, on its way, or shown.
            std::this_thread::sleep_for(std::chrono::microseconds(150 * round));
            notifications_->withdraw(note.key);
            const QString marker = QStringLiteral("Marcador %1").arg(round);
            QVERIFY(notifications_->show({marker.toStdString(), std::nullopt, std::nullopt}).ok());
            QTRY_VERIFY_WITH_TIMEOUT(!notify_calls(*bus_).isEmpty() &&
                                         notify_calls(*bus_).constLast().summary == marker,
                                     10000);
            const qsizetype sent = notify_calls(*bus_).size() - before - 1;
            QVERIFY(sent == 0 || sent == 1);
            if (sent == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(close_calls(*bus_).contains(uint(before + 1)), 10000);
            }
        }
    }

    // 300 at once (a page's loop): each show() returns at once, no more than 10 reach the
    // server in a second, no more than 64 wait, and the rest are dropped with one line.
    void flood_is_paced_and_cut() {
        auto facility = make_notifications("RUVIA", kDesktopEntry, kIcon);
        const qsizetype before = notify_calls(*bus_).size();
        ruvia::test::StderrCapture captured;
        QElapsedTimer timer;
        timer.start();
        int refused = 0;
        for (int i = 0; i < 300; ++i) {
            const Status s =
                facility->show({"Aviso " + std::to_string(i), std::nullopt, std::nullopt});
            refused += s.ok() ? 0 : 1;
        }
        const qint64 flood_ms = timer.elapsed();
        QTest::qWait(500);
        const qsizetype early = notify_calls(*bus_).size() - before;
        // In any second no more than 10 leave: in the loop's time and the half second after.
        const qsizetype paced = 10 * ((flood_ms + 500) / 1000 + 1);
        QVERIFY2(early <= paced, qPrintable(QString::number(early)));
        QVERIFY2(300 - refused >= 64 && 300 - refused <= 64 + paced,
                 qPrintable(QString::number(refused)));
        const std::string lines = captured.text();
        QCOMPARE(count(lines, "RUVIA: notificações a mais de seguida"), 1);
        QCOMPARE(count(lines, "RUVIA: "), 1);
        qInfo("300 show() calls took %lld ms; %d dropped", flood_ms, refused);
        facility.reset(); // what still waits is dropped with it
        QCOMPARE(notify_calls(*bus_).size() - before <= 300 - refused, true);
    }

  private:
    QDBusMessage mock_call(QDBusConnection& bus, const QString& method,
                           const QVariantList& args = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kMock, method);
        call.setArguments(args);
        return bus.call(call, QDBus::Block, 10000);
    }

    QList<NotifyCall> notify_calls(QDBusConnection& bus) {
        QList<NotifyCall> calls;
        const QDBusMessage reply = mock_call(bus, QStringLiteral("GetCalls"));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "GetCalls failed:" << reply.errorMessage();
            return calls;
        }
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 when = 0;
            QString method;
            QVariantList args;
            log.beginStructure();
            log >> when >> method >> args;
            log.endStructure();
            if (method != QStringLiteral("Notify") || args.size() != 8) {
                continue;
            }
            NotifyCall call;
            call.app_name = args.at(0).toString();
            call.replaces_id = args.at(1).toUInt();
            call.app_icon = args.at(2).toString();
            call.summary = args.at(3).toString();
            call.body = args.at(4).toString();
            call.actions = args.at(5).toStringList();
            call.hints = qdbus_cast<QVariantMap>(args.at(6).value<QDBusArgument>());
            call.expire_timeout = args.at(7).toInt();
            const QVariant image = call.hints.value(QStringLiteral("image-data"));
            if (image.canConvert<QDBusArgument>()) {
                const QDBusArgument s = image.value<QDBusArgument>();
                int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
                s.beginStructure();
                s >> width >> height >> stride >> call.image_alpha >> bits >> channels >>
                    call.image_bytes;
                s.endStructure();
                call.image_header = {width, height, stride, bits, channels};
            }
            calls.push_back(call);
        }
        log.endArray();
        return calls;
    }

    QList<uint> close_calls(QDBusConnection& bus) {
        QList<uint> ids;
        const QDBusMessage reply =
            mock_call(bus, QStringLiteral("GetMethodCalls"), {QStringLiteral("CloseNotification")});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning() << "GetMethodCalls failed:" << reply.errorMessage();
            return ids;
        }
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 when = 0;
            QVariantList args;
            log.beginStructure();
            log >> when >> args;
            log.endStructure();
            if (!args.isEmpty()) {
                ids.push_back(args.constFirst().toUInt());
            }
        }
        log.endArray();
        return ids;
    }

    void emit_action_invoked(uint id, const QString& key) { emit_action_invoked(*bus_, id, key); }
    void emit_action_invoked(QDBusConnection& bus, uint id, const QString& key) {
        const QDBusMessage reply =
            mock_call(bus, QStringLiteral("EmitSignal"),
                      {kService, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                       QVariant::fromValue(QVariantList{QVariant::fromValue(id), key})});
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    }

    std::unique_ptr<DBusSession> session_;
    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<Notifications> notifications_;
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "TestNotifications.moc"
