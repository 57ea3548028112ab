// The four host commands as the organisation's pages use them in the real shell: a server page
// in the main window calls them through window.__RUVIA__.core.invoke and gets their results and
// argument errors word for word, its notification reaches the desktop's notification daemon,
// its unread count reaches the window title and the tray tooltip and show_window brings the
// hidden window back, a click on the notification hands the remembered link to the page's hook;
// it listens to and emits events. A frame of the server's own origin, the same page in a
// secondary window, and a page that stands in the main window at an address outside the grants
// are refused every command.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/PageCalls.h"
#include "support/Wait.h"

#include <QDBusVariant>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace ruvia::test;

namespace {

// Page addresses, the readiness check and the expected server_url answer are all built from this
// origin. It has no trailing slash, so users append their own path, as in kServer + "/login".
const QString kServer = QStringLiteral("https://app.ruvia.example");

// The heading goes into the markup unescaped, so pass plain UTF-8 text without markup. The
// document title is the same on each page and is not what the tests expect on the window: they
// look for "RUVIA", so a page title that leaked into the window title would make the lookups fail.
QByteArray page_html(const char* heading) {
    return QByteArray("<!doctype html><html lang=pt-PT><meta charset=utf-8><title>Feed de "
                      "teste</title><h1>") +
           heading + "</h1></html>";
}

// A hint may arrive wrapped in a QDBusVariant, so one layer is taken off before the text is read.
// A missing key gives an invalid QVariant and so an empty string, the same as a hint with empty
// text; a caller that must tell the two apart has to ask hints.contains as well.
QString hint_text(const QVariantMap& hints, const QString& key) {
    QVariant v = hints.value(key);
    if (v.canConvert<QDBusVariant>()) {
        v = v.value<QDBusVariant>().variant();
    }
    return v.toString();
}

// QJsonDocument::fromJson takes only an array or an object at the top level, so a bare value is
// wrapped first: "null" becomes "[null]" and element 0 is JSON null. Text that does not parse
// gives an empty array, whose at(0) is Undefined, and that compares unequal to null.
QJsonValue json_value(const QString& text) {
    return QJsonDocument::fromJson("[" + text.toUtf8() + "]").array().at(0);
}

} // namespace

// Qt Test runs the slots in the order declared here, and they share one desktop session, one shell
// process and one main page. A test that changes the page's address, the unread count or the
// window's visibility therefore has to put it back before it ends, or the ones after it start from
// the wrong state. The slots ending in _data supply the rows for the slot of the same name.
class PageBridgeTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void commands_answer_data();
    void commands_answer();
    void interface_calls_outside_the_table_are_refused_data();
    void interface_calls_outside_the_table_are_refused();
    void numbers_as_the_page_wrote_them_data();
    void numbers_as_the_page_wrote_them();
    void notify_reaches_the_notification_daemon_data();
    void notify_reaches_the_notification_daemon();
    void set_unread_reaches_title_and_tooltip_and_errors_leave_them();
    void show_window_brings_the_hidden_window_back();
    void listened_event_receives_the_emitted_payload();
    void unlisten_stops_one_listener_of_two();
    void notification_click_routes_the_last_link();
    void frame_of_the_server_is_refused();
    void secondary_window_is_refused_data();
    void secondary_window_is_refused();
    void page_outside_the_grants_is_refused_data();
    void page_outside_the_grants_is_refused();
    void cleanupTestCase();

  private:
    void add_refused_rows();
    // The lookup is by process and by title, so it finds nothing once the title differs from
    // title_. Several tests rely on this: if a refused set_unread took effect after all, the title
    // would become for instance "(5) RUVIA" and has_value() would turn false.
    std::optional<X11Window> main_window() { return session_.window_of(shell_->pid(), title_); }
    bool back_on_server_page(QString* error);
    QString tray_tooltip();

    // Declared first and so destroyed last: the DevTools clients and the shell process go before
    // the session they run in.
    DesktopSession session_;
    // Null until initTestCase has started the shell, and still null in cleanupTestCase if that
    // start failed.
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient main_;
    // Created by the first row of secondary_window_is_refused and kept for the remaining rows; it
    // stays attached until cleanupTestCase.
    std::unique_ptr<DevToolsClient> secondary_;
    // A test that changes the title on purpose must update this once the new title is seen,
    // because main_window() searches for it.
    QString title_ = QStringLiteral("RUVIA"); ///< the main window's title as the tests left it
};

void PageBridgeTest::initTestCase() {
    // Checked before anything starts, so that a disagreement about the address shows up here and
    // not as a timeout while waiting for a page.
    QCOMPARE(DesktopSession::server_base_url(), kServer);
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    // The responses are set after the session is up but before the shell starts, so the shell's
    // first request already finds its pages.
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html(page_html("Início")));
    session_.server().set_response(QStringLiteral("/login"),
                                   HttpResponse::html(page_html("Entrar")));
    session_.server().set_response(QStringLiteral("/segunda"),
                                   HttpResponse::html(page_html("Segunda janela")));
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    // The start page moves on to the server's login page by itself.
    QVERIFY2(main_.attach_to_page(session_.devtools_port(), kServer + QStringLiteral("/login"),
                                  &error, 90000),
             qPrintable(error + QLatin1Char('\n') + shell_->standard_error()));
    // Being attached to the page does not mean that its bridge is connected, so this waits for
    // that as well before any test calls a command.
    QVERIFY2(wait_until([&] { return back_on_server_page(&error); }, 30000), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(main_window() && main_window()->mapped, 30000);
}

// The main page is a server page again and its bridge to the host is connected.
bool PageBridgeTest::back_on_server_page(QString* error) {
    // The chain yields its last operand, so the result depends on transportReady and not merely on
    // the interface script being present. The slash after the origin in the startsWith test keeps
    // a longer host name that begins with the same text from matching.
    const auto ready = main_.evaluate(
        QStringLiteral("location.href.startsWith('%1/') && document.readyState === 'complete' && "
                       "!!window.__RUVIA__ && window.__RUVIA_INTERNALS__.transportReady")
            .arg(kServer),
        error, 5000);
    // An evaluate that gives no value counts as not ready, so callers poll this through
    // wait_until; error then holds the text of a failed attempt.
    return ready && ready->toBool();
}

void PageBridgeTest::commands_answer_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args"); // a JavaScript expression
    QTest::addColumn<bool>("fulfilled");
    QTest::addColumn<QString>("expected"); // JSON of the value, or the rejection text
    QTest::addColumn<bool>("prefix");      // the rejection text begins with expected

    const QString server =
        QString::fromUtf8(QJsonDocument(QJsonArray{kServer}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    const auto ok = [](const char* name, const char* command, const char* args,
                       const QString& value) {
        // addRow takes a printf format, so the name is passed as an argument to "%s" and a percent
        // sign in it would be kept as it is.
        QTest::addRow("%s", name) << QString::fromLatin1(command) << QString::fromUtf8(args) << true
                                  << value << false;
    };
    // Without prefix the rejection text has to match in full; with it, only the fixed beginning is
    // given and something must follow.
    const auto refused = [](const char* name, const char* command, const char* args,
                            const QString& text, bool prefix = false) {
        QTest::addRow("%s", name) << QString::fromLatin1(command) << QString::fromUtf8(args)
                                  << false << text << prefix;
    };

    ok("server_url", "server_url", "undefined", server);
    ok("server_url ignores arguments", "server_url", "{anything: 1}", server);
    ok("show_window", "show_window", "{}", QStringLiteral("null"));
    // The count is 0 in the set_unread rows that succeed, so the window keeps the title "RUVIA"
    // that title_ holds for the later tests.
    ok("set_unread", "set_unread", "{count: 0}", QStringLiteral("null"));
    // An empty badge, a null attention and an unknown key are all accepted and do not disturb the
    // answer.
    ok("set_unread with everything", "set_unread",
       "{count: 0, badge: [], attention: null, extra: 'x'}", QStringLiteral("null"));
    ok("notify", "notify", "{title: 'Olá', sound: false}", QStringLiteral("null"));

    // The part of the message that names the argument and the command. The rows below add their
    // own ending or match it as a prefix.
    const QString count_invalid = QStringLiteral("invalid args `count` for command `set_unread`: ");
    refused("count with a fraction", "set_unread", "{count: 2.5}", count_invalid, true);
    refused("count with an exponent", "set_unread", "{count: 1e21}", count_invalid, true);
    refused("count negative", "set_unread", "{count: -1}", count_invalid, true);
    // 4294967296 is 2^32, one more than the largest unsigned 32-bit value, 4294967295, so it is
    // the smallest whole number that has to be refused for its size.
    refused("count above 32 bits", "set_unread", "{count: 4294967296}", count_invalid, true);
    refused("count as a string", "set_unread", "{count: '3'}",
            count_invalid + QStringLiteral("invalid type: string \"3\", expected u32"));
    // A valid optional argument is sent along, which shows that the error is about the absent
    // count and not about an empty argument object.
    refused("count missing", "set_unread", "{attention: true}",
            QStringLiteral("command set_unread missing required key count"));
    // A byte ends at 255, so 256 is the first value out of range; the valid 1 before it shows that
    // one bad element is enough to reject the whole call.
    refused("badge byte out of range", "set_unread", "{count: 1, badge: [1, 256]}",
            QStringLiteral("invalid args `badge` for command `set_unread`: "), true);
    refused("attention as text", "set_unread", "{count: 1, attention: 'sim'}",
            QStringLiteral("invalid args `attention` for command `set_unread`: "), true);
    refused("notify without sound", "notify", "{title: 'T'}",
            QStringLiteral("command notify missing required key sound"));
    // A key that is present with null is reported as an invalid argument, unlike the row above,
    // where the key is absent and is reported as missing.
    refused("notify with sound null", "notify", "{title: 'T', sound: null}",
            QStringLiteral("invalid args `sound` for command `notify`: "), true);
    refused("notify with a numeric title", "notify", "{title: 5, sound: true}",
            QStringLiteral("invalid args `title` for command `notify`: "), true);
    // With a typed array as payload there are no named arguments to look in, so the error names
    // the key title and the kind of payload.
    refused(
        "notify with a bytes payload", "notify", "new Uint8Array([1, 2])",
        QStringLiteral(
            "command notify expected a value for key title but the IPC call used a bytes payload"));
    // A name that no command has gets the same wording as an existing command that is not granted,
    // as in the updater row below.
    refused("name outside the table", "frobnicate", "{}",
            QStringLiteral("Command frobnicate not allowed by ACL"));
    refused("updater plug-in", "plugin:updater|check", "{}",
            QStringLiteral("Command plugin:updater|check not allowed by ACL"));
}

void PageBridgeTest::commands_answer() {
    QFETCH(QString, command);
    QFETCH(QString, args);
    QFETCH(bool, fulfilled);
    QFETCH(QString, expected);
    QFETCH(bool, prefix);

    const PageReply reply = invoke_in_page(main_, command, args);
    // Transport trouble is ruled out first, so that a call that was never answered is not taken
    // for a rejection by the host.
    QVERIFY2(reply.transport.isEmpty(), qPrintable(reply.describe()));
    QVERIFY2(reply.fulfilled == fulfilled, qPrintable(reply.describe()));
    if (fulfilled) {
        // Compared as JSON values and not as text, so a null answer has to be a real null and a
        // string has to be a string.
        QCOMPARE(reply.value, json_value(expected));
    } else if (prefix) {
        // The JSON reader's own description follows the fixed part.
        QVERIFY2(reply.error.startsWith(expected) && reply.error.size() > expected.size(),
                 qPrintable(reply.describe()));
    } else {
        QCOMPARE(reply.error, expected);
    }
}

// The global script's own wrappers for commands the organisation's pages are not granted.
void PageBridgeTest::interface_calls_outside_the_table_are_refused_data() {
    QTest::addColumn<QString>("call"); // a page expression that yields a promise
    QTest::addColumn<QString>("expected");
    QTest::addRow("updater check")
        << QStringLiteral("window.__RUVIA__.updater.check()")
        << QStringLiteral("Command plugin:updater|check not allowed by ACL");
    // Unlike the updater row, this call would have a visible effect if it went through: the main
    // window would close. The test therefore looks for the window after each row.
    QTest::addRow("window close") << QStringLiteral("window.__RUVIA__.window.close()")
                                  << QStringLiteral(
                                         "Command plugin:window|close not allowed by ACL");
}

void PageBridgeTest::interface_calls_outside_the_table_are_refused() {
    QFETCH(QString, call);
    QFETCH(QString, expected);
    // settle_in_page takes a whole expression that yields a promise, where invoke_in_page takes a
    // command name and its arguments. It is needed here because the wrappers build the command
    // name themselves.
    const PageReply reply = settle_in_page(main_, call);
    QVERIFY2(reply.transport.isEmpty() && !reply.fulfilled, qPrintable(reply.describe()));
    QCOMPARE(reply.error, expected);
    // The refusal text alone would not show that nothing was done, so the window must still be
    // there under its known title.
    QVERIFY(main_window().has_value());
}

// A page's JSON text reaches the host as written: "2.0" is a number with a fraction even though
// JSON.stringify would have written 2. The page here talks to the transport object itself
// (a fresh channel on the page's WebChannel transport), so the page is reloaded afterwards.
void PageBridgeTest::numbers_as_the_page_wrote_them_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("reply"); // "1" + JSON result or "0" + rejection text; prefix match

    const QString invalid = QStringLiteral("0invalid args `count` for command `set_unread`: ");
    QTest::addRow("2.0") << QStringLiteral(R"({"count":2.0})") << invalid;
    QTest::addRow("2e0") << QStringLiteral(R"({"count":2e0})") << invalid;
    // "1null" is the success mark followed by the JSON text of the result. Keep the row for 0
    // after this one: it sets the count back from 2, so that the title again agrees with title_.
    QTest::addRow("2") << QStringLiteral(R"({"count":2})") << QStringLiteral("1null");
    QTest::addRow("0") << QStringLiteral(R"({"count":0})") << QStringLiteral("1null");
}

void PageBridgeTest::numbers_as_the_page_wrote_them() {
    QFETCH(QString, json);
    QFETCH(QString, reply);
    // Turns the JSON text into a JavaScript string literal, with the same bracket trimming as for
    // the server address: {"count":2.0} becomes "{\"count\":2.0}". The page then passes a string
    // on and never parses the number, which would lose the ".0".
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    const PageReply got =
        settle_in_page(main_, QStringLiteral(R"JS(new Promise((resolve, reject) => {
        new QWebChannel(qt.webChannelTransport, channel => {
          const host = channel.objects.ruvia;
          if (!host) { reject('no host object'); return; }
          host.invoke('set_unread', %1, true, false, resolve);
        });
      }))JS")
                                  .arg(literal));
    // The second channel took the transport over from the page's own: a fresh page again.
    QString error;
    // This comes before the checks on the reply because a failing QVERIFY leaves the function at
    // once; the next row would then start on a page whose own channel no longer works.
    QVERIFY2(main_.navigate(kServer + QStringLiteral("/login"), &error), qPrintable(error));
    QVERIFY2(wait_until([&] { return back_on_server_page(&error); }, 30000), qPrintable(error));

    // Fulfilled means only that the host called back. A refusal by the host arrives the same way,
    // since resolve is the callback for both, and the first character of the text tells them
    // apart.
    QVERIFY2(got.fulfilled, qPrintable(got.describe()));
    const QString text = got.value.toString();
    // A success must match exactly, so "1null" with anything after it fails. A refusal has to
    // begin with the expected text and go on with a description.
    QVERIFY2(text.startsWith(reply) &&
                 (reply.startsWith(QLatin1Char('1')) ? text == reply : text.size() > reply.size()),
             qPrintable(text));
}

void PageBridgeTest::notify_reaches_the_notification_daemon_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("sound_name"); // empty: no sound-name hint

    const QString instant_message = QStringLiteral("message-new-instant");
    QTest::addRow("title, body, link and sound")
        << QStringLiteral(
               "{title: 'Nova mensagem', body: 'A Ana respondeu à sua publicação.', link: "
               "'/feed#publicacoes', sound: true}")
        << QStringLiteral("Nova mensagem") << QStringLiteral("A Ana respondeu à sua publicação.")
        << instant_message;
    QTest::addRow("no sound")
        << QStringLiteral("{title: 'Sem som', body: 'Silêncio', link: null, sound: false}")
        << QStringLiteral("Sem som") << QStringLiteral("Silêncio") << QString();
    // A body left out altogether reaches the daemon as an empty string.
    QTest::addRow("title only") << QStringLiteral("{title: 'Só o título', sound: true}")
                                << QStringLiteral("Só o título") << QString() << instant_message;
    // The doubled backslashes leave the escapes to JavaScript, so the body is made of spaces, a
    // line feed, a tab and a no-break space. A body with nothing else in it arrives empty.
    QTest::addRow("body of white space")
        << QStringLiteral("{title: 'Em branco', body: ' \\n\\t\\u00a0 ', sound: false}")
        << QStringLiteral("Em branco") << QString() << QString();
    // The counterpart of the row above: once there is visible text, the spaces around it are kept.
    QTest::addRow("body kept untrimmed")
        << QStringLiteral("{title: 'Margens', body: '  dentro  ', sound: false}")
        << QStringLiteral("Margens") << QStringLiteral("  dentro  ") << QString();
    QTest::addRow("empty title") << QStringLiteral("{title: '', body: 'Corpo', sound: false}")
                                 << QString() << QStringLiteral("Corpo") << QString();
}

void PageBridgeTest::notify_reaches_the_notification_daemon() {
    QFETCH(QString, args);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(QString, sound_name);

    // The daemon's list grows over the whole run, earlier tests included, so only the difference
    // from this count says anything about the row.
    const qsizetype before = session_.notifications().notify_calls().size();
    const PageReply reply = invoke_in_page(main_, QStringLiteral("notify"), args);
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    // The page's answer and the daemon's record of the call come by separate ways, so the record
    // is polled for and not expected at once.
    QTRY_VERIFY_WITH_TIMEOUT(session_.notifications().notify_calls().size() > before, 15000);
    const QList<NotifyCall> calls = session_.notifications().notify_calls();
    // The wait above ends at the first new entry; this makes sure that one call gave exactly one
    // notification.
    QCOMPARE(calls.size(), before + 1);
    const NotifyCall& call = calls.last();
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    // The presence of the hint is checked on its own, because hint_text returns an empty string
    // both for a missing hint and for an empty one.
    QCOMPARE(call.hints.contains(QStringLiteral("sound-name")), !sound_name.isEmpty());
    QCOMPARE(hint_text(call.hints, QStringLiteral("sound-name")), sound_name);
}

// Joins title and description with a bar, so that one contains() finds the text whichever of the
// two holds it. The result is empty when the shell has no tray item or the item gives no tooltip.
QString PageBridgeTest::tray_tooltip() {
    const QString item = session_.tray_item_of(shell_->pid());
    if (item.isEmpty()) {
        return {};
    }
    const auto tip = session_.tray().tooltip(item);
    return tip ? tip->title + QStringLiteral("|") + tip->description : QString();
}

void PageBridgeTest::set_unread_reaches_title_and_tooltip_and_errors_leave_them() {
    const QString unread_tip = QString::fromUtf8("RUVIA \u00B7 7 por ler");
    PageReply reply = invoke_in_page(main_, QStringLiteral("set_unread"),
                                     QStringLiteral("{count: 7, attention: true}"));
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    // The new title is searched for literally, since main_window() still looks for the old one;
    // title_ changes only after this has succeeded.
    QTRY_VERIFY_WITH_TIMEOUT(session_.window_of(shell_->pid(), QStringLiteral("(7) RUVIA")), 15000);
    title_ = QStringLiteral("(7) RUVIA");
    QTRY_VERIFY_WITH_TIMEOUT(tray_tooltip().contains(unread_tip), 15000);

    // A call with a bad argument has no effect at all; the next answered call shows that the
    // rejected one has long been handled on the shell's event loop.
    reply = invoke_in_page(main_, QStringLiteral("set_unread"), QStringLiteral("{count: 7.5}"));
    QVERIFY2(!reply.fulfilled, qPrintable(reply.describe()));
    reply = invoke_in_page(main_, QStringLiteral("server_url"), QStringLiteral("undefined"));
    QVERIFY2(reply.fulfilled, qPrintable(reply.describe()));
    // Checked once without waiting: the answered server_url call before it has given any effect of
    // the rejected call its time.
    QVERIFY(session_.window_of(shell_->pid(), QStringLiteral("(7) RUVIA")).has_value());
    QVERIFY2(tray_tooltip().contains(unread_tip), qPrintable(tray_tooltip()));

    // Back to 0, so that the following tests find the window under "RUVIA" again.
    reply = invoke_in_page(main_, QStringLiteral("set_unread"), QStringLiteral("{count: 0}"));
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    QTRY_VERIFY_WITH_TIMEOUT(session_.window_of(shell_->pid(), QStringLiteral("RUVIA")), 15000);
    title_ = QStringLiteral("RUVIA");
    QTRY_VERIFY_WITH_TIMEOUT(!tray_tooltip().contains(QStringLiteral("por ler")), 15000);
}

void PageBridgeTest::show_window_brings_the_hidden_window_back() {
    // The window is kept by its id from here on, because the title changes below and main_window()
    // would then find nothing.
    const auto window = main_window();
    QVERIFY(window);
    QVERIFY(session_.x11().request_close(window->id));
    // A close request only hides the window: it is still known to the X server under the same id,
    // but no longer mapped.
    QTRY_VERIFY_WITH_TIMEOUT(!session_.x11().window(window->id)->mapped, 15000);

    // The hidden window still takes the unread count in its title.
    PageReply unread =
        invoke_in_page(main_, QStringLiteral("set_unread"), QStringLiteral("{count: 5}"));
    QVERIFY2(unread.fulfilled, qPrintable(unread.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(session_.x11().window(window->id)->title, QStringLiteral("(5) RUVIA"),
                              15000);
    // Taking a new count must not bring the window back, or the show_window check at the end would
    // prove nothing.
    QVERIFY(!session_.x11().window(window->id)->mapped);
    unread = invoke_in_page(main_, QStringLiteral("set_unread"), QStringLiteral("{count: 0}"));
    QVERIFY2(unread.fulfilled, qPrintable(unread.describe()));
    QTRY_COMPARE_WITH_TIMEOUT(session_.x11().window(window->id)->title, QStringLiteral("RUVIA"),
                              15000);

    // The hidden window's page keeps running and asks to be shown.
    const PageReply reply =
        invoke_in_page(main_, QStringLiteral("show_window"), QStringLiteral("undefined"));
    QVERIFY2(reply.fulfilled && reply.value.isNull(), qPrintable(reply.describe()));
    QTRY_VERIFY_WITH_TIMEOUT(session_.x11().window(window->id)->mapped, 15000);
}

void PageBridgeTest::listened_event_receives_the_emitted_payload() {
    // The script resolves only after both deliveries, one from emit and one from emitTo. If they
    // do not come within ten seconds it rejects with what has arrived so far, which makes the
    // failure readable.
    const PageReply reply = settle_in_page(main_, QStringLiteral(R"JS((async () => {
        const events = window.__RUVIA__.event;
        const received = [];
        let heard;
        const both = new Promise(resolve => { heard = resolve; });
        const stop = await events.listen('demo:ola', e => {
          received.push({event: e.event, payload: e.payload});
          if (received.length === 2) heard();
        });
        if (typeof stop !== 'function') throw 'listen gave no unlisten function';
        const emitted = await events.emit('demo:ola', {texto: 'Olá, mundo', n: [1, 2.5, null], ok: true});
        const emittedTo = await events.emitTo('main', 'demo:ola', 'para a janela principal');
        await Promise.race([both, new Promise((_, reject) => setTimeout(() => reject('not delivered: ' +
                                                JSON.stringify(received)), 10000))]);
        await stop();
        return {emitted, emittedTo, received};
      })())JS"));
    QVERIFY2(reply.fulfilled, qPrintable(reply.describe()));
    const QJsonObject expected = QJsonDocument::fromJson(QStringLiteral(R"({
        "emitted": null, "emittedTo": null,
        "received": [
          {"event": "demo:ola", "payload": {"texto": "Olá, mundo", "n": [1, 2.5, null], "ok": true}},
          {"event": "demo:ola", "payload": "para a janela principal"}]})")
                                                             .toUtf8())
                                     .object();
    // The whole object is compared, so the order of the two deliveries, the null answers of both
    // emits, and the fraction, the null and the accented text in the payload are all checked at
    // once.
    QCOMPARE(reply.value.toObject(), expected);
}

// Two listeners of one event both hear it; the first, removed before the second emit, hears no
// more, while the second still does.
void PageBridgeTest::unlisten_stops_one_listener_of_two() {
    // The promises for both numbers are made before the first emit, so a quick delivery always
    // finds its resolver. Waiting for the second listener to hear 1 before stopFirst makes sure
    // that the first has not been removed too early.
    const PageReply reply = settle_in_page(main_, QStringLiteral(R"JS((async () => {
        const e = window.__RUVIA__.event;
        const heard = [];
        const waiting = {};
        const heardSecond = n => new Promise(r => { waiting[n] = r; });
        const one = heardSecond(1), two = heardSecond(2);
        const stopFirst = await e.listen('feed:new', ev => heard.push('first:' + ev.payload.n));
        const stopSecond = await e.listen('feed:new', ev => { heard.push('second:' + ev.payload.n);
                                                              waiting[ev.payload.n](); });
        await e.emit('feed:new', {n: 1});
        await one;
        await stopFirst();
        await e.emitTo('main', 'feed:new', {n: 2});
        await two;
        await stopSecond();
        return heard.join(',');
      })())JS"));
    QVERIFY2(reply.fulfilled, qPrintable(reply.describe()));
    // The second listener's 2 ends the script. A first listener that was still active would have
    // added "first:2", as it added "first:1" after the first emit, and the text would differ.
    QCOMPARE(reply.value.toString(), QStringLiteral("first:1,second:1,second:2"));
}

// notify remembers its link (or none) for a later click on a notification; a call with a bad
// argument leaves the remembered link alone. The page hook records what reaches it.
void PageBridgeTest::notification_click_routes_the_last_link() {
    QString error;
    // The hook and its list are globals of the current page, so this test must not navigate
    // between here and its last check. The trailing true gives the script a plain result instead
    // of the hook function.
    QVERIFY2(main_.evaluate(
                 QStringLiteral("window.__links = []; "
                                "window.__ruviaNavigate = link => window.__links.push(link); true"),
                 &error),
             qPrintable(error));
    // When the page cannot be read the list is ["?"], which equals none of the expected lists, so
    // a failed read is never taken for an empty or a correct one.
    const auto links = [&] {
        const auto v =
            main_.evaluate(QStringLiteral("JSON.stringify(window.__links)"), &error, 5000);
        return v ? QJsonDocument::fromJson(v->toString().toUtf8()).array()
                 : QJsonArray{QStringLiteral("?")};
    };
    // A call that is expected to fail adds no notification, so the click lands on the latest
    // accepted one. With A accepted and B rejected, the second click is on A again and shows which
    // link is remembered after B.
    const auto notify_and_click = [&](const QString& args, bool accepted) {
        const PageReply reply = invoke_in_page(main_, QStringLiteral("notify"), args);
        if (reply.fulfilled != accepted) {
            qWarning("%s: %s", qPrintable(args), qPrintable(reply.describe()));
            return false;
        }
        // The daemon numbers its notifications from 1; the newest one is clicked.
        const auto count = uint(session_.notifications().notify_calls().size());
        return session_.notifications().invoke_action(count, QStringLiteral("default"), &error);
    };

    const QString tricky =
        QStringLiteral("/feed?q=a'b\\\"c\\\\d</script>\\u2028fim#topo"); // as page source
    // The same link as the hook should receive it, with the JavaScript escapes resolved.
    const QString tricky_text =
        QStringLiteral("/feed?q=a'b\"c\\d</script>") + QChar(0x2028) + QStringLiteral("fim#topo");
    QVERIFY(notify_and_click(QStringLiteral("{title: 'A', link: '/feed#a', sound: false}"), true));
    QTRY_COMPARE_WITH_TIMEOUT(links(), (QJsonArray{QStringLiteral("/feed#a")}), 15000);
    // Rejected: the link stays /feed#a.
    QVERIFY(notify_and_click(QStringLiteral("{title: 'B', link: '/feed#b', sound: null}"), false));
    QTRY_COMPARE_WITH_TIMEOUT(
        links(), (QJsonArray{QStringLiteral("/feed#a"), QStringLiteral("/feed#a")}), 15000);
    // No link, and a link cleared by null: the click only brings the window forward. The window
    // is hidden first, and its page gets the focus back only well after the click has read the
    // remembered link, so the next notify cannot overtake the click.
    const auto window = main_window();
    QVERIFY(window);
    // Polls until the page's own view of its focus is the wanted one; an evaluate that fails
    // counts as not yet.
    const auto page_focus = [&](bool wanted) {
        return wait_until(
            [&] {
                const auto focus =
                    main_.evaluate(QStringLiteral("document.hasFocus()"), &error, 5000);
                return focus && focus->toBool() == wanted;
            },
            15000);
    };
    // Hides the window, sends and clicks a notification, then waits until the window is mapped and
    // its page has the focus. Waiting for the focus to go first matters: otherwise the final wait
    // could be met by the focus from before the hiding.
    const auto click_while_hidden = [&](const QString& args) {
        if (!session_.x11().request_close(window->id) || !page_focus(false)) {
            qWarning("the main window did not hide");
            return false;
        }
        return notify_and_click(args, true) &&
               wait_until([&] { return session_.x11().window(window->id)->mapped; }, 15000) &&
               page_focus(true);
    };
    QVERIFY(click_while_hidden(QStringLiteral("{title: 'C', sound: false}")));
    // Sets a link without clicking, so that the null in the next call has something to clear. C
    // has already left no link behind, and without D the E step would pass even if null were
    // ignored.
    QVERIFY(invoke_in_page(main_, QStringLiteral("notify"),
                           QStringLiteral("{title: 'D', link: '/feed#d', sound: false}"))
                .fulfilled);
    QVERIFY(click_while_hidden(QStringLiteral("{title: 'E', link: null, sound: false}")));
    // The link contains an apostrophe, so it is put in double quotes here, unlike the literals
    // above.
    QVERIFY(notify_and_click(QStringLiteral("{title: 'F', link: \"%1\", sound: false}").arg(tricky),
                             true));
    // Only one entry is new, although C and E were clicked as well. Both clicks came before F, so
    // a link routed by either of them would stand in the list ahead of this one.
    QTRY_COMPARE_WITH_TIMEOUT(
        links(), (QJsonArray{QStringLiteral("/feed#a"), QStringLiteral("/feed#a"), tricky_text}),
        15000);
}

// A frame of the server's own origin inside the main window's page has the interface, and the
// host refuses it.
void PageBridgeTest::frame_of_the_server_is_refused() {
    // The script also rejects when the frame lacks the interface, but with another text; the exact
    // comparison below tells that from the host's refusal. The frame is removed either way once
    // the call has settled.
    const PageReply reply =
        settle_in_page(main_, QStringLiteral(R"JS(new Promise((resolve, reject) => {
        const frame = document.createElement('iframe');
        frame.src = '/login?frame';
        frame.onload = () => {
          const w = frame.contentWindow;
          if (!w.__RUVIA__) { reject('no interface in the frame'); return; }
          w.__RUVIA__.core.invoke('server_url').then(resolve, reject).finally(() => frame.remove());
        };
        document.body.appendChild(frame);
      }))JS"));
    QVERIFY2(reply.transport.isEmpty() && !reply.fulfilled, qPrintable(reply.describe()));
    QCOMPARE(reply.error, QStringLiteral("Command server_url not allowed by ACL"));
}

// Event commands are listed as well as the four host commands, and the main page may use those:
// the listening tests depend on it. The effects would be noticeable, such as "(5) RUVIA" as the
// title or a new notification.
void PageBridgeTest::add_refused_rows() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("args");
    const QList<QPair<const char*, const char*>> calls = {
        {"server_url", "undefined"},
        {"show_window", "{}"},
        {"set_unread", "{count: 5}"},
        {"notify", "{title: 'Recusada', body: 'Não deve aparecer', sound: true}"},
        {"plugin:event|listen", "{event: 'demo:ola'}"},
        {"plugin:event|emit", "{event: 'demo:ola', payload: 1}"},
        {"plugin:event|emit_to", "{target: 'main', event: 'demo:ola', payload: 1}"},
        {"plugin:event|unlisten", "{event: 'demo:ola', id: 1}"},
    };
    for (const auto& [command, args] : calls) {
        QTest::addRow("%s", command) << QString::fromLatin1(command) << QString::fromUtf8(args);
    }
}

void PageBridgeTest::secondary_window_is_refused_data() {
    add_refused_rows();
}

void PageBridgeTest::secondary_window_is_refused() {
    QFETCH(QString, command);
    QFETCH(QString, args);

    QString error;
    // Only the first row opens the window; the others reuse it through secondary_.
    if (!secondary_) {
        // The server page opens another page of its own origin in a new window.
        const auto opened =
            main_.evaluate(QStringLiteral("!!window.open('%1/segunda', '_blank')").arg(kServer),
                           &error, 15000, true);
        QVERIFY2(opened, qPrintable(error));
        secondary_ = std::make_unique<DevToolsClient>();
        QVERIFY2(secondary_->attach_to_page(session_.devtools_port(),
                                            kServer + QStringLiteral("/segunda"), &error, 60000),
                 qPrintable(error + QLatin1Char('\n') + shell_->standard_error()));
        QVERIFY2(wait_for_bridge(*secondary_, &error), qPrintable(error));
        // Two windows of the shell are on the screen now, both titled by it.
        const auto shown = [&] {
            QStringList titles;
            for (const X11Window& w : session_.x11().top_level_windows()) {
                if (w.pid == shell_->pid() && w.mapped) {
                    titles << w.title;
                }
            }
            titles.sort();
            return titles;
        };
        // Both lists are sorted, so the order in which X11 reports the windows does not matter.
        // With title_ at "RUVIA" the expected list is that title twice, and a third window or one
        // that took its page's title would fail.
        QStringList expected{title_, QStringLiteral("RUVIA")};
        expected.sort();
        QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 15000);
    }

    const qsizetype notifications_before = session_.notifications().notify_calls().size();
    const PageReply reply = invoke_in_page(*secondary_, command, args);
    // The refusal must come from the host: an empty transport text shows that the call was carried
    // and answered.
    QVERIFY2(!reply.fulfilled && reply.transport.isEmpty(), qPrintable(reply.describe()));
    QCOMPARE(reply.error,
             QStringLiteral("Command ") + command + QStringLiteral(" not allowed by ACL"));

    // Nothing happened: a round trip through the main page settles any effect first.
    QVERIFY(
        invoke_in_page(main_, QStringLiteral("server_url"), QStringLiteral("undefined")).fulfilled);
    QCOMPARE(session_.notifications().notify_calls().size(), notifications_before);
    QVERIFY2(main_window().has_value(), "the main window's title changed");
}

void PageBridgeTest::page_outside_the_grants_is_refused_data() {
    QTest::addColumn<QString>("navigation"); // page script that leaves the server page
    QTest::addColumn<QString>("scheme");     // of the page the main window then shows
    QTest::addColumn<bool>("host_judges");   // the page's bridge reaches the host
    // A blob address carries the origin of the page that made it after "blob:", so it contains the
    // server's address and is refused all the same.
    QTest::addRow("blob page made by the server page")
        << QStringLiteral("location.href = URL.createObjectURL(new Blob(["
                          "'<!doctype html><title>Blob</title><p>fora das permissões</p>'], {type: "
                          "'text/html'}))")
        << QStringLiteral("blob:") << true;
    QTest::addRow("about:blank") << QStringLiteral("location.href = 'about:blank'")
                                 << QStringLiteral("about:") << true;
}

void PageBridgeTest::page_outside_the_grants_is_refused() {
    QFETCH(QString, navigation);
    QFETCH(QString, scheme);
    QFETCH(bool, host_judges);
    QString error;
    // Each row starts on a server page with its bridge connected, because the navigation script is
    // run from there.
    QVERIFY2(wait_until([&] { return back_on_server_page(&error); }, 30000), qPrintable(error));

    // The timer lets the script return true before the page is left; navigating directly could
    // take away the page while evaluate still waits for its answer.
    QVERIFY2(
        main_.evaluate(QStringLiteral("setTimeout(() => { %1 }, 0), true").arg(navigation), &error),
        qPrintable(error));
    // Holds the last address or error seen, for the failure message. While the page is loading the
    // script gives an empty string, which cannot match the scheme.
    QString where;
    QVERIFY2(wait_until(
                 [&] {
                     const auto url = main_.evaluate(
                         QStringLiteral("document.readyState === 'complete' ? location.href : ''"),
                         &error, 5000);
                     where = url ? url->toString() : error;
                     return where.startsWith(scheme);
                 },
                 30000),
             qPrintable(QStringLiteral("the main window did not stay on the new page: ") + where));

    // The page has the interface; where its bridge is connected too, the refusal is the host's.
    const auto connected = main_.evaluate(
        QStringLiteral("(async () => !!window.__RUVIA__ && !!window.__RUVIA_INTERNALS__ && "
                       "(await window.__RUVIA_INTERNALS__.transportReady))()"),
        &error);
    QVERIFY2(connected, qPrintable(error));
    QCOMPARE(connected->toBool(), host_judges);
    const QList<QPair<QString, QString>> calls = {
        {QStringLiteral("server_url"), QStringLiteral("undefined")},
        {QStringLiteral("set_unread"), QStringLiteral("{count: 9}")},
        {QStringLiteral("notify"), QStringLiteral("{title: 'Recusada', sound: false}")},
        {QStringLiteral("show_window"), QStringLiteral("{}")},
        {QStringLiteral("plugin:event|listen"), QStringLiteral("{event: 'demo:ola'}")},
    };
    const qsizetype notifications_before = session_.notifications().notify_calls().size();
    // The calls go one at a time, each answered before the next. By the end of the loop,
    // set_unread and notify have been followed by further round trips, so their effects would have
    // had time to show.
    for (const auto& [command, args] : calls) {
        const PageReply reply = invoke_in_page(main_, command, args);
        QVERIFY2(!reply.fulfilled && reply.transport.isEmpty(),
                 qPrintable(command + QLatin1Char(' ') + reply.describe()));
        QCOMPARE(reply.error,
                 QStringLiteral("Command ") + command + QStringLiteral(" not allowed by ACL"));
    }
    QCOMPARE(session_.notifications().notify_calls().size(), notifications_before);
    QVERIFY2(main_window().has_value(), "the refused set_unread changed the title");

    // Back to the server, for the next row.
    QVERIFY2(main_.navigate(kServer + QStringLiteral("/login"), &error), qPrintable(error));
    QVERIFY2(wait_until([&] { return back_on_server_page(&error); }, 30000), qPrintable(error));
    // The same window gets its answers again once it shows a server page, so the refusal depends
    // on the page's address and does not stick to the window.
    const PageReply again =
        invoke_in_page(main_, QStringLiteral("server_url"), QStringLiteral("undefined"));
    QVERIFY2(again.fulfilled && again.value == QJsonValue(kServer), qPrintable(again.describe()));
}

// Qt Test calls this even when initTestCase has failed, hence the null checks. The clients detach
// before the shell is stopped, so they are not left holding connections to a process that has
// gone.
void PageBridgeTest::cleanupTestCase() {
    if (secondary_) {
        secondary_->detach();
    }
    main_.detach();
    if (shell_) {
        shell_->stop();
    }
}

// The test needs an event loop but no windows of its own: the shell runs as a separate process and
// is watched from outside, so a core application is enough.
QTEST_GUILESS_MAIN(PageBridgeTest)
#include "PageBridgeTest.moc"
