// HTTP sign-in in the real shell: a loopback server that asks for Basic credentials (the
// dialog, the right answer, Cancel, a foreign origin that gets no dialog), and an
// authenticating proxy named by the environment's proxy setting, as Linux users set it up.

#include "support/AuthenticatingProxy.h"
#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QtTest>

using namespace ruvia::test;

namespace {

const QByteArray empty_credentials = "Basic Og==";

// A page behind Basic sign-in for user:password in realm.
HttpsServer::Handler protected_page(const QByteArray& realm, const QByteArray& user,
                                    const QByteArray& password, const QByteArray& inside) {
    const QByteArray expected = "Basic " + QByteArray(user + ':' + password).toBase64();
    return [=](const HttpRequest& request) {
        if (request.header("authorization") == expected) {
            return HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>" + inside +
                                      "</h1>");
        }
        return HttpResponse::html(
                   "<!doctype html><title>RUVIA</title><h1 id=page>acesso negado</h1>", 401)
            .with_header("WWW-Authenticate", "Basic realm=\"" + realm + "\"");
    };
}

} // namespace

class SignInTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void right_answer_signs_in();
    void cancel_leaves_the_servers_401_page();
    void foreign_origin_gets_no_dialog();
    void a_foreign_frames_requests_of_ours_get_no_dialog();
    void one_dialog_at_a_time_and_cancel_holds_until_the_user_acts();
    void authenticating_proxy_asks_once_and_the_page_loads();

  private:
    QString page_text(DevToolsClient& devtools) {
        return devtools
            .value_of(QStringLiteral("document.getElementById('page')?.textContent || ''"))
            .toString();
    }
    std::optional<X11Window> dialog(const ShellProcess& shell) {
        auto w = session_.window_of(shell.pid(), QStringLiteral("Iniciar sessão"));
        return w && w->mapped ? w : std::nullopt;
    }
    bool xdotool(const QStringList& args) { return session_.xdotool(args); }
    /// Types user and password into the dialog and presses Enter.
    bool answer(std::uint32_t window, const QString& user, const QString& password) {
        const QString id = QString::number(window);
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                        user}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Tab")}) &&
               xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                        password}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    int dialogs(const ShellProcess& shell) {
        return int(session_.shown_windows_of(shell.pid(), QStringLiteral("Iniciar sessão")).size());
    }
    bool escape_dialog() {
        auto w = dialog(*shell_);
        return w &&
               xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                        QString::number(w->id)}) &&
               xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    }
    bool sent_empty_credentials() {
        for (const HttpRequest& r : session_.server().requests()) {
            if (r.header("authorization") == empty_credentials) {
                return true;
            }
        }
        return false;
    }

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
};

void SignInTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    HttpsServer& server = session_.server();
    server.set_response(QStringLiteral("/login"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>"
                                           "Entrar</h1>"));
    server.set_handler(QStringLiteral("/secure"),
                       protected_page("Intranet RUVIA", "ana", "segredo", "bem-vinda"));
    server.set_handler(QStringLiteral("/archive"),
                       protected_page("Arquivo", "arquivista", "chave", "arquivo"));
    // 127.0.0.1 has a certificate of its own and is another origin: a third party's.
    const QByteArray foreign = "https://127.0.0.1:" + QByteArray::number(server.port());
    server.set_handler(QStringLiteral("/foreign-secure"),
                       protected_page("Estrangeiro", "x", "y", "estrangeiro"));
    server.set_response(QStringLiteral("/with-foreign"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>com "
                                           "imagem</h1><img src=\"" +
                                           foreign + "/foreign-secure\">"));
    // A widget of another site asks for one of our addresses behind sign-in, by script, by an
    // image and by a frame of it.
    server.set_handler(QStringLiteral("/widget-secure"),
                       protected_page("Widget", "w", "w", "widget"));
    const QByteArray ours = DesktopSession::server_url(QStringLiteral("/widget-secure")).toUtf8();
    server.set_response(
        QStringLiteral("/w/asker"),
        HttpResponse::html("<!doctype html><title>widget</title><img src=\"" + ours +
                           "?img\"><iframe src=\"" + ours +
                           "?frame\"></iframe><script>for (var i = 0; i < 10; ++i) fetch('" + ours +
                           "?fetch=' + i, {mode: 'no-cors', credentials: 'include'});"
                           "</script>"));
    server.set_response(QStringLiteral("/with-widget"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>com "
                                           "widget</h1><iframe src=\"https://" +
                                           DesktopSession::foreign_host().toUtf8() +
                                           "/w/asker\"></iframe>"));
    // Our own page asks three times at once for an address behind sign-in.
    server.set_handler(QStringLiteral("/reports"),
                       protected_page("Relatórios", "r", "r", "relatórios"));
    server.set_response(QStringLiteral("/reports-page"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>"
                                           "relatórios</h1><script>for (var i = 0; i < 3; ++i) "
                                           "fetch('/reports?' + i);</script>"));
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(page_text(devtools_), QStringLiteral("Entrar"), 60000);
}

void SignInTest::right_answer_signs_in() {
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/secure"))));
    QTRY_VERIFY_WITH_TIMEOUT(dialog(*shell_).has_value(), 30000);
    QTest::qWait(300); // painted
    QString error;
    QVERIFY2(session_.screenshot(
                 DesktopSession::artifact_path(QStringLiteral("sign-in-dialog.png")), &error),
             qPrintable(error));
    QVERIFY(answer(dialog(*shell_)->id, QStringLiteral("ana"), QStringLiteral("segredo")));
    QTRY_COMPARE_WITH_TIMEOUT(page_text(devtools_), QStringLiteral("bem-vinda"), 30000);
    QVERIFY(!dialog(*shell_));
    QVERIFY(!sent_empty_credentials());
    // The password goes to the server and nowhere else.
    QVERIFY(!shell_->standard_error().contains(QStringLiteral("segredo")));
}

void SignInTest::cancel_leaves_the_servers_401_page() {
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/archive"))));
    QTRY_VERIFY_WITH_TIMEOUT(dialog(*shell_).has_value(), 30000);
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                     QString::number(dialog(*shell_)->id)}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_COMPARE_WITH_TIMEOUT(page_text(devtools_), QStringLiteral("acesso negado"), 30000);
    QVERIFY(!dialog(*shell_));
    QVERIFY(devtools_.value_of(QStringLiteral("location.pathname")).toString() ==
            QStringLiteral("/archive"));
    QVERIFY(!sent_empty_credentials());
}

void SignInTest::foreign_origin_gets_no_dialog() {
    session_.server().clear_requests();
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/with-foreign"))));
    QTRY_VERIFY_WITH_TIMEOUT(
        !session_.server().requests_for(QStringLiteral("/foreign-secure")).isEmpty(), 30000);
    QVERIFY(!wait_until([&] { return dialog(*shell_).has_value(); }, 3000));
    QCOMPARE(page_text(devtools_), QStringLiteral("com imagem"));
    for (const HttpRequest& r : session_.server().requests_for(QStringLiteral("/foreign-secure"))) {
        QVERIFY(r.header("authorization").isEmpty());
    }
}

void SignInTest::a_foreign_frames_requests_of_ours_get_no_dialog() {
    session_.server().clear_requests();
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/with-widget"))));
    QTRY_VERIFY_WITH_TIMEOUT(
        !session_.server().requests_for(QStringLiteral("/widget-secure")).isEmpty(), 30000);
    QVERIFY(!wait_until([&] { return dialog(*shell_).has_value(); }, 4000));
    QCOMPARE(session_.server().requests_for(QStringLiteral("/widget-secure")).size(), 12);
    QCOMPARE(page_text(devtools_), QStringLiteral("com widget"));
}

void SignInTest::one_dialog_at_a_time_and_cancel_holds_until_the_user_acts() {
    const auto load = [&] {
        devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                               .arg(DesktopSession::server_url(QStringLiteral("/reports-page"))));
    };
    load();
    QTRY_VERIFY_WITH_TIMEOUT(dialog(*shell_).has_value(), 30000);
    QTest::qWait(500);
    QCOMPARE(dialogs(*shell_), 1);
    QVERIFY(escape_dialog());
    // The two other requests, and any that follow, get no dialog of the same origin and realm.
    QVERIFY(!wait_until([&] { return dialog(*shell_).has_value(); }, 3000));
    QTRY_VERIFY_WITH_TIMEOUT(session_.server().requests_for(QStringLiteral("/reports")).size() >= 3,
                             15000);
    // A later request of the page's own (no user action) gets none either.
    devtools_.value_of(QStringLiteral("fetch('/reports?again'); 1"));
    QTRY_VERIFY_WITH_TIMEOUT(session_.server().requests_for(QStringLiteral("/reports")).size() >= 4,
                             15000);
    QVERIFY(!wait_until([&] { return dialog(*shell_).has_value(); }, 2000));
    // A navigation is the user's doing again.
    load();
    QTRY_VERIFY_WITH_TIMEOUT(dialog(*shell_).has_value(), 30000);
    QVERIFY(escape_dialog());
    QVERIFY(!wait_until([&] { return dialog(*shell_).has_value(); }, 3000));
    QVERIFY(!sent_empty_credentials());
}

void SignInTest::authenticating_proxy_asks_once_and_the_page_loads() {
    QString error;
    QVERIFY2(session_.quit_from_tray(*shell_, &error), qPrintable(error));
    QVERIFY(shell_->wait_for_exit(30000).has_value());
    devtools_.detach();

    AuthenticatingProxy proxy("maria", "proxy-segredo", QStringLiteral("Proxy da empresa"));
    QVERIFY(proxy.listen(session_.server().port()));
    const quint16 devtools_port = quint16(free_loopback_port());
    QProcessEnvironment env = session_.shell_environment(devtools_port);
    // No host mapping: the proxy is the only way to the server.
    env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QStringLiteral("https_proxy"),
               QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
    // The engine lists the switches it got: the integrated sign-in allow-list among them.
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("qt.webenginecontext.debug=true\nqt.webenginecontext.info=true"));
    ShellProcess shell(env, session_.home().home());
    QVERIFY2(shell.start({}, &error), qPrintable(error));

    QTRY_VERIFY_WITH_TIMEOUT(dialog(shell).has_value(), 60000);
    QVERIFY(!proxy.requests().isEmpty());
    QVERIFY(proxy.requests().first().authorization.isEmpty());
    QTest::qWait(300);
    session_.screenshot(DesktopSession::artifact_path(QStringLiteral("sign-in-dialog-proxy.png")),
                        &error);
    QVERIFY(answer(dialog(shell)->id, QStringLiteral("maria"), QStringLiteral("proxy-segredo")));

    DevToolsClient devtools;
    QVERIFY2(devtools.attach_to_page(devtools_port,
                                     DesktopSession::server_url(QStringLiteral("/login")), &error,
                                     60000),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(page_text(devtools), QStringLiteral("Entrar"), 30000);
    QVERIFY(!dialog(shell));
    const QByteArray right = "Basic " + QByteArray("maria:proxy-segredo").toBase64();
    bool signed_in = false;
    for (const ProxyRequest& r : proxy.requests()) {
        QVERIFY(r.authorization != empty_credentials);
        QCOMPARE(r.target, DesktopSession::server_host().toUtf8() + ":443");
        signed_in = signed_in || r.authorization == right;
    }
    QVERIFY(signed_in);
    const QString domain = DesktopSession::server_host().section(QLatin1Char('.'), -2);
    QVERIFY2(shell.standard_error().contains(
                 QStringLiteral("auth-server-allowlist %1,*.%1").arg(domain)),
             qPrintable(shell.standard_error()));
    QVERIFY(!shell.standard_error().contains(QStringLiteral("proxy-segredo")));
    QVERIFY2(session_.quit_from_tray(shell, &error), qPrintable(error));
    shell.wait_for_exit(30000);
}

QTEST_GUILESS_MAIN(SignInTest)
#include "SignInTest.moc"
