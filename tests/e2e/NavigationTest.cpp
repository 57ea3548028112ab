// The navigation policy and link routing in the real shell: links and new-window requests of
// the server's page, the default handler (a stand-in xdg-open that writes down what it got),
// secondary windows, and a notification click that hands the latest link to the page's hook.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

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

class NavigationTest final : public QObject {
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
    QString evaluate(const QString& expression) { return devtools_.text_of(expression); }
    QStringList opened() const { return session_.handed_over(); }
    QStringList page_urls() const { return DevToolsClient::page_urls(session_.devtools_port()); }
    /// The shell's mapped top-level windows.
    int mapped_windows();

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    QString login_;
    std::uint32_t main_id_ = 0; ///< the main window's X11 window
};

void NavigationTest::initTestCase() {
    QString error;
    // The default handler is a stand-in xdg-open that writes its argument down.
    DesktopSessionOptions options;
    options.stand_in_opener = true;
    QVERIFY2(session_.start(&error, options), qPrintable(error));
    login_ = DesktopSession::server_base_url() + QStringLiteral("/login");
    session_.server().set_response(QStringLiteral("/"), HttpResponse::html("<!doctype html>ok"));
    session_.server().set_response(QStringLiteral("/login"), HttpResponse::html(page));
    session_.server().set_response(QStringLiteral("/page2"),
                                   HttpResponse::html("<!doctype html>dois"));
    session_.server().set_response(QStringLiteral("/popup"),
                                   HttpResponse::html("<!doctype html>janela"));

    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), login_, &error, 90000),
             qPrintable(error + QStringLiteral("\n") + shell_->standard_error()));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("document.readyState")),
                              QStringLiteral("complete"), 30000);
    // Before any secondary window exists, the shell's one mapped window is the main window.
    QTRY_VERIFY_WITH_TIMEOUT(
        session_.window_of(shell_->pid()) && session_.window_of(shell_->pid())->mapped, 30000);
    main_id_ = session_.window_of(shell_->pid())->id;
}

void NavigationTest::click(const QString& id) {
    QString error;
    QVERIFY2(devtools_.click_element(id, &error), qPrintable(error));
}

int NavigationTest::mapped_windows() {
    int n = 0;
    for (const X11Window& w : session_.x11().top_level_windows())
        n += (w.pid == shell_->pid() && w.mapped) ? 1 : 0;
    return n;
}

void NavigationTest::foreign_link_goes_to_the_default_handler() {
    click(QStringLiteral("foreign"));
    QTRY_COMPARE_WITH_TIMEOUT(opened(), QStringList{QStringLiteral("https://other.example/x?a=1")},
                              15000);
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
}

void NavigationTest::mailto_link_goes_to_the_default_handler() {
    click(QStringLiteral("mail"));
    QTRY_COMPARE_WITH_TIMEOUT(opened().size(), 2, 15000);
    QCOMPARE(opened().last(), QStringLiteral("mailto:apoio@ruvia.example?subject=Ol%C3%A1"));
    QCOMPARE(evaluate(QStringLiteral("location.href")), login_);
}

void NavigationTest::new_window_on_the_server_opens_a_secondary_window() {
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

void NavigationTest::new_window_elsewhere_opens_no_window() {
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

void NavigationTest::notification_click_routes_the_latest_link() {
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

void NavigationTest::same_origin_link_stays_in_the_window() {
    const auto before = opened().size();
    click(QStringLiteral("same"));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(QStringLiteral("location.href")),
                              DesktopSession::server_base_url() + QStringLiteral("/page2?x=1#f"),
                              30000);
    QCOMPARE(opened().size(), before);
}

void NavigationTest::cleanupTestCase() {
    if (shell_)
        shell_->stop();
}

QTEST_GUILESS_MAIN(NavigationTest)
#include "NavigationTest.moc"
