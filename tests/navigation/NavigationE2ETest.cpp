// The navigation policy and link routing in the real shell: links and new-window requests of
// the server's page, the default handler (a stand-in xdg-open that writes down what it got),
// secondary windows, and a notification click that hands the latest link to the page's hook.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace ruvia::test;

namespace {

const QByteArray page =
    "<!doctype html><html lang=pt><title>RUVIA</title>\n"
    "<script>\n"
    "  window.__routed = [];\n"
    "  window.__ruviaNavigate = function (link) { window.__routed.push(link); };\n"
    "</script>\n"
    "<a id=foreign href=\"https://other.example/x?a=1\">fora</a>\n"
    "<a id=mail href=\"mailto:apoio@ruvia.example?subject=Ol%C3%A1\">correio</a>\n"
    "<a id=same href=\"/page2?x=1#f\">aqui</a>\n"
    "<a id=popup target=_blank href=\"/popup?n=1\">janela</a>\n"
    "<a id=popupforeign target=_blank href=\"https://other.example/p\">janela fora</a>\n"
    "<a id=popupblank target=_blank href=\"about:blank\">janela vazia</a>\n"
    "<a id=popuplocal target=_blank href=\"ruvia://localhost/index.html\">janela local</a>\n";

} // namespace

class NavigationE2ETest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void foreign_link_goes_to_the_default_handler();
    void mailto_link_goes_to_the_default_handler();
    void new_window_on_the_server_opens_a_secondary_window();
    void new_window_elsewhere_opens_no_window();
    void notification_click_routes_the_latest_link();
    void same_origin_link_stays_in_the_window();
    void cleanupTestCase();

  private:
    /// Clicks the element as the user would (a user gesture, so popups are not blocked).
    void click(const QString& id);
    QString evaluate(const QString& expression);
    QStringList opened() const;
    QStringList page_urls() const;
    /// The shell's mapped top-level windows.
    int mapped_windows();

    DesktopSession session_;
    QTemporaryDir stub_dir_;
    QString opened_file_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    QString login_;
    quint16 port_ = 0;
    std::uint32_t main_id_ = 0; ///< the main window's X11 window
};

void NavigationE2ETest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    login_ = DesktopSession::server_base_url() + QStringLiteral("/login");
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("<!doctype html>ok"));
    session_.server().set_response(QStringLiteral("/login"), HttpResponse::html(page));
    session_.server().set_response(QStringLiteral("/page2"),
                                   HttpResponse::html("<!doctype html>dois"));
    session_.server().set_response(QStringLiteral("/popup"),
                                   HttpResponse::html("<!doctype html>janela"));

    // The default handler: an xdg-open first on the shell's PATH that writes its argument down.
    QVERIFY(stub_dir_.isValid());
    opened_file_ = stub_dir_.filePath(QStringLiteral("opened.txt"));
    QFile stub(stub_dir_.filePath(QStringLiteral("xdg-open")));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + opened_file_.toUtf8() + "\"\n");
    stub.close();
    QVERIFY(stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    port_ = quint16(free_loopback_port());
    QProcessEnvironment env = session_.shell_environment(port_);
    env.insert(QStringLiteral("PATH"),
               stub_dir_.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    shell_ = std::make_unique<ShellProcess>(env, session_.home().home());
    QVERIFY2(shell_->start({}, &error), qPrintable(error));
    QVERIFY2(devtools_.attach_to_page(port_, login_, &error, 90000),
             qPrintable(error + QStringLiteral("\n") + shell_->standard_error()));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.readyState")),
                              QStringLiteral("complete"), 30000);
    // Before any secondary window exists, the shell's one mapped window is the main window.
    QTRY_VERIFY_WITH_TIMEOUT(
        session_.window_of(shell_->pid()) && session_.window_of(shell_->pid())->mapped, 30000);
    main_id_ = session_.window_of(shell_->pid())->id;
}

void NavigationE2ETest::click(const QString& id) {
    QString error;
    QJsonObject params{{QStringLiteral("expression"),
                        QStringLiteral("document.getElementById('%1').click()").arg(id)},
                       {QStringLiteral("userGesture"), true}};
    QVERIFY2(devtools_.call(QStringLiteral("Runtime.evaluate"), params, &error).has_value(),
             qPrintable(error));
}

QString NavigationE2ETest::evaluate(const QString& expression) {
    QString error;
    const auto value = devtools_.evaluate(expression, &error);
    return value ? value->toVariant().toString() : QStringLiteral("error: ") + error;
}

QStringList NavigationE2ETest::opened() const {
    QFile file(opened_file_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList NavigationE2ETest::page_urls() const {
    QStringList urls;
    for (const auto& target : DevToolsClient::list_targets(port_))
        if (target.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("page"))
            urls << target.toObject().value(QStringLiteral("url")).toString();
    return urls;
}

int NavigationE2ETest::mapped_windows() {
    int n = 0;
    for (const X11Window& w : session_.x11().top_level_windows())
        n += (w.pid == shell_->pid() && w.mapped) ? 1 : 0;
    return n;
}

void NavigationE2ETest::foreign_link_goes_to_the_default_handler() {
    click(QStringLiteral("foreign"));
    QTRY_COMPARE_WITH_TIMEOUT(opened(), QStringList{QStringLiteral("https://other.example/x?a=1")},
                              15000);
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
}

void NavigationE2ETest::mailto_link_goes_to_the_default_handler() {
    click(QStringLiteral("mail"));
    QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 2, 15000);
    QCOMPARE(opened().last(), QStringLiteral("mailto:apoio@ruvia.example?subject=Ol%C3%A1"));
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
}

void NavigationE2ETest::new_window_on_the_server_opens_a_secondary_window() {
    click(QStringLiteral("popup"));
    QTRY_VERIFY_WITH_TIMEOUT(!session_.server().requests_for(QStringLiteral("/popup")).isEmpty(),
                             30000);
    const QString popup = DesktopSession::server_base_url() + QStringLiteral("/popup?n=1");
    QTRY_VERIFY_WITH_TIMEOUT(page_urls().contains(popup), 15000);
    QCOMPARE(page_urls().size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(mapped_windows(), 2, 15000);
    // The main window stays where it was, and nothing went to the default handler.
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
    QCOMPARE(opened().size(), 2);
}

void NavigationE2ETest::new_window_elsewhere_opens_no_window() {
    const auto popups = session_.server().requests_for(QStringLiteral("/popup")).size();
    click(QStringLiteral("popupblank"));
    click(QStringLiteral("popuplocal"));
    click(QStringLiteral("popupforeign"));
    // about:blank is dropped; the local scheme and the foreign site go to the handler.
    QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 4, 15000);
    // Two handler processes run side by side, so their lines may come in either order.
    QStringList last_two = opened().mid(2);
    last_two.sort();
    QCOMPARE(last_two, (QStringList{QStringLiteral("https://other.example/p"),
                                    QStringLiteral("ruvia://localhost/index.html")}));
    QCOMPARE(session_.server().requests_for(QStringLiteral("/popup")).size(), popups);
    QCOMPARE(page_urls().size(), 2);
    QCOMPARE(mapped_windows(), 2);
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
}

void NavigationE2ETest::notification_click_routes_the_latest_link() {
    const QString tricky = QStringLiteral("/m?q=\"a\\b\"\nc\u0301\u2028'd");
    const QString call = QStringLiteral("window.__RUVIA__.core.invoke('notify', {title: 'Nova "
                                        "mensagem', body: 'Ol\u00e1', sound: false, link: %1})"
                                        ".then(() => 'ok', (e) => 'erro: ' + e)");
    QCOMPARE(evaluate(call.arg(QStringLiteral("'/mensagens/A'"))), QStringLiteral("ok"));
    // A JSON string is a script string literal as well: the page passes the tricky text as is.
    const QString json =
        QString::fromUtf8(QJsonDocument(QJsonArray{tricky}).toJson(QJsonDocument::Compact));
    QCOMPARE(evaluate(call.arg(json.mid(1).chopped(1))), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(session_.notifications().notify_calls().size(), 2, 15000);

    // The user closes the main window (it hides), then clicks the first notification: the
    // window comes back and the latest link is the one routed.
    const std::uint32_t main = main_id_;
    QVERIFY(main != 0);
    const auto mapped = [&] {
        const auto w = session_.x11().window(main);
        return w && w->mapped;
    };
    QVERIFY(session_.x11().request_close(main));
    QTRY_VERIFY_WITH_TIMEOUT(!mapped(), 15000);
    QCOMPARE(evaluate(QStringLiteral("window.__routed.length")), QStringLiteral("0"));
    QString error;
    QVERIFY2(session_.notifications().invoke_action(1, QStringLiteral("default"), &error),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("window.__routed.length")),
                              QStringLiteral("1"), 15000);
    QCOMPARE(evaluate(QStringLiteral("window.__routed[0]")), tricky);
    QTRY_VERIFY_WITH_TIMEOUT(mapped(), 15000);
}

void NavigationE2ETest::same_origin_link_stays_in_the_window() {
    const auto before = opened().size();
    click(QStringLiteral("same"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("location.href")),
                              DesktopSession::server_base_url() + QStringLiteral("/page2?x=1#f"),
                              30000);
    QCOMPARE(opened().size(), before);
}

void NavigationE2ETest::cleanupTestCase() {
    if (shell_)
        shell_->stop();
}

QTEST_GUILESS_MAIN(NavigationE2ETest)
#include "NavigationE2ETest.moc"
