// The page bridge in the real shell: a server page in the main window calls the host commands
// through the global script interface, and the effects show up where the user sees them (the
// window title on the X11 display, the tray tooltip on the tray host, the notification at the
// notification daemon); refused and malformed calls come back with their texts, and an event
// goes round the event bus into the page.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ruvia::test;

namespace {

// Wraps a promise so that DevTools hands back a JSON text either way.
QString settled(const QString& promise) {
    return QStringLiteral("(%1).then(v => JSON.stringify({ok: v === undefined ? null : v}), "
                          "e => JSON.stringify({error: String(e)}))")
        .arg(promise);
}

QString invoke(const QString& command, const QString& args) {
    return settled(QStringLiteral("window.__RUVIA__.core.invoke(%1, %2)").arg(command, args));
}

} // namespace

class BridgeEndToEndTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void replies_data();
    void replies();
    void set_unread_updates_title_and_tooltip();
    void notify_reaches_the_notification_daemon();
    void events_go_round_the_bus();
    void frame_and_secondary_window_are_refused();
    void cleanupTestCase();

  private:
    QString evaluate(const QString& expression);
    QString tray_tooltip();

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
};

void BridgeEndToEndTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    const auto page =
        HttpResponse::html("<!doctype html><html lang=pt><title>RUVIA</title><h1>Feed</h1></html>");
    session_.server().set_response(QStringLiteral("/"), page);
    session_.server().set_response(QStringLiteral("/login"), page);
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    // The start page moves on to the server's login page by itself.
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(),
                                      session_.server_base_url() + QStringLiteral("/login"), &error,
                                      90000),
             qPrintable(error + QStringLiteral("\n") + shell_->standard_error()));
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(QStringLiteral("typeof window.__RUVIA__")) == QStringLiteral("\"object\""), 30000);
}

QString BridgeEndToEndTest::evaluate(const QString& expression) {
    QString error;
    const auto value = devtools_.evaluate(expression, &error, 20000);
    if (!value) {
        return QStringLiteral("<devtools: ") + error + QStringLiteral(">");
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{*value}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

QString BridgeEndToEndTest::tray_tooltip() {
    const QString item = session_.tray_item_of(shell_->pid());
    if (item.isEmpty()) {
        return {};
    }
    const auto tip = session_.tray().tooltip(item);
    return tip ? tip->title + QStringLiteral("|") + tip->description : QString();
}

void BridgeEndToEndTest::replies_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected"); // the JSON text of {ok} or {error}

    const auto json = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    const auto ok = [&](const QJsonValue& v) { return json({{QStringLiteral("ok"), v}}); };
    const auto error = [&](const QString& t) { return json({{QStringLiteral("error"), t}}); };
    // DevTools hands the JSON text back as a JSON string.
    const auto text = [](const QString& s) {
        return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };

    QTest::addRow("server_url") << invoke(QStringLiteral("'server_url'"),
                                          QStringLiteral("undefined"))
                                << text(ok(DesktopSession::server_base_url()));
    QTest::addRow("show_window") << invoke(QStringLiteral("'show_window'"), QStringLiteral("{}"))
                                 << text(ok(QJsonValue::Null));
    QTest::addRow("count as a string")
        << invoke(QStringLiteral("'set_unread'"), QStringLiteral("{count: '3'}"))
        << text(error(QStringLiteral("invalid args `count` for command `set_unread`: invalid "
                                     "type: string \"3\", expected u32")));
    QTest::addRow("notify without sound")
        << invoke(QStringLiteral("'notify'"), QStringLiteral("{title: 'T'}"))
        << text(error(QStringLiteral("command notify missing required key sound")));
    QTest::addRow("notify with a bytes payload")
        << invoke(QStringLiteral("'notify'"), QStringLiteral("new Uint8Array([1, 2])"))
        << text(error(QStringLiteral("command notify expected a value for key title but the "
                                     "IPC call used a bytes payload")));
    QTest::addRow("updater check refused")
        << settled(QStringLiteral("window.__RUVIA__.updater.check()"))
        << text(error(QStringLiteral("Command plugin:updater|check not allowed by ACL")));
    QTest::addRow("window close refused")
        << settled(QStringLiteral("window.__RUVIA__.window.close()"))
        << text(error(QStringLiteral("Command plugin:window|close not allowed by ACL")));
    QTest::addRow("unknown name refused")
        << invoke(QStringLiteral("'frobnicate'"), QStringLiteral("{}"))
        << text(error(QStringLiteral("Command frobnicate not allowed by ACL")));
}

void BridgeEndToEndTest::replies() {
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    QCOMPARE(evaluate(expression), expected);
}

void BridgeEndToEndTest::set_unread_updates_title_and_tooltip() {
    QCOMPARE(evaluate(invoke(QStringLiteral("'set_unread'"),
                             QStringLiteral("{count: 7, attention: true}"))),
             QStringLiteral("\"{\\\"ok\\\":null}\""));
    QTRY_VERIFY_WITH_TIMEOUT(session_.window_of(shell_->pid(), QStringLiteral("(7) RUVIA")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(tray_tooltip().contains(QString::fromUtf8("RUVIA \u00B7 7 por ler")),
                             15000);

    QCOMPARE(evaluate(invoke(QStringLiteral("'set_unread'"), QStringLiteral("{count: 0}"))),
             QStringLiteral("\"{\\\"ok\\\":null}\""));
    QTRY_VERIFY_WITH_TIMEOUT(session_.window_of(shell_->pid(), QStringLiteral("RUVIA")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!tray_tooltip().contains(QStringLiteral("por ler")), 15000);
}

void BridgeEndToEndTest::notify_reaches_the_notification_daemon() {
    const int before = session_.notifications().notify_calls().size();
    QCOMPARE(evaluate(invoke(QStringLiteral("'notify'"),
                             QStringLiteral("{title: 'Nova mensagem', body: 'Olá', link: "
                                            "'/feed/1', sound: true}"))),
             QStringLiteral("\"{\\\"ok\\\":null}\""));
    QTRY_VERIFY_WITH_TIMEOUT(session_.notifications().notify_calls().size() > before, 15000);
    const NotifyCall call = session_.notifications().notify_calls().last();
    QCOMPARE(call.summary, QStringLiteral("Nova mensagem"));
    QCOMPARE(call.body, QString::fromUtf8("Olá"));
}

void BridgeEndToEndTest::events_go_round_the_bus() {
    // Two listeners; the first is removed before the second emit, so only the second hears it.
    const QString script = QStringLiteral(R"JS(
      (async () => {
        const e = window.__RUVIA__.event;
        const heard = [];
        const waiting = {};
        const heardSecond = n => new Promise(r => { waiting[n] = r; });
        const one = heardSecond(1), two = heardSecond(2);
        const stopFirst = await e.listen('feed:new', ev => heard.push('first:' + ev.payload.n));
        await e.listen('feed:new', ev => { heard.push('second:' + ev.payload.n);
                                           waiting[ev.payload.n](); });
        await e.emit('feed:new', {n: 1});
        await one;
        await stopFirst();
        await e.emitTo('main', 'feed:new', {n: 2});
        await two;
        return heard.join(',');
      })()
    )JS");
    QCOMPARE(evaluate(script), QStringLiteral("\"first:1,second:1,second:2\""));
}

void BridgeEndToEndTest::frame_and_secondary_window_are_refused() {
    const QString refused =
        QStringLiteral("\"{\\\"error\\\":\\\"Command server_url not allowed by ACL\\\"}\"");
    // A frame of the server's own origin inside the main window's page.
    const QString in_frame = settled(QStringLiteral(R"JS(new Promise((resolve, reject) => {
        const frame = document.createElement('iframe');
        frame.src = '/login?frame';
        frame.onload = () => {
          const w = frame.contentWindow;
          if (!w.__RUVIA__) { reject('no interface in the frame'); return; }
          w.__RUVIA__.core.invoke('server_url').then(resolve, reject);
        };
        document.body.appendChild(frame);
      }))JS"));
    QCOMPARE(evaluate(in_frame), refused);

    // The same server page opened in a secondary window.
    QString error;
    QVERIFY2(devtools_.evaluate(QStringLiteral("window.open('/login?secondary', '_blank'), 1"),
                                &error, 20000, true),
             qPrintable(error));
    DevToolsClient secondary;
    QVERIFY2(secondary.attach_to_page(
                 session_.devtools_port(),
                 session_.server_base_url() + QStringLiteral("/login?secondary"), &error, 60000),
             qPrintable(error));
    QString outcome;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QString e;
            const auto v = secondary.evaluate(
                invoke(QStringLiteral("'server_url'"), QStringLiteral("undefined")), &e, 20000);
            outcome = v ? v->toString() : e;
            return v && v->toString().contains(QStringLiteral("not allowed by ACL"));
        }(),
        30000);
    QCOMPARE(outcome, QStringLiteral("{\"error\":\"Command server_url not allowed by ACL\"}"));
    secondary.detach();
}

void BridgeEndToEndTest::cleanupTestCase() {
    devtools_.detach();
    if (shell_) {
        shell_->stop();
    }
}

QTEST_GUILESS_MAIN(BridgeEndToEndTest)
#include "BridgeEndToEndTest.moc"
