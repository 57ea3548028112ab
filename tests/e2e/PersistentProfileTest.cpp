// The shell's web profile lives in its data folder: a cookie that a server page sets is still
// there after the shell has quit and started again.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QDir>
#include <QtTest>

using namespace ruvia::test;

class PersistentProfileTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cookie_survives_a_restart();

  private:
    DesktopSession session_;
};

void PersistentProfileTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    auto& server = session_.server();
    server.set_response(QStringLiteral("/"), HttpResponse::html("ok"));
    server.set_response(QStringLiteral("/login"), HttpResponse::html("<title>RUVIA</title>login"));
    server.set_response(
        QStringLiteral("/cookie"),
        HttpResponse::html("<title>RUVIA</title>cookie")
            .with_header("Set-Cookie",
                         "ruvia_e2e=guardado; Max-Age=86400; Path=/; Secure; SameSite=Lax"));
    server.set_response(QStringLiteral("/check"), HttpResponse::html("<title>RUVIA</title>check"));
}

void PersistentProfileTest::cookie_survives_a_restart() {
    const QString base = session_.server_base_url();
    QString error;
    {
        auto shell = session_.start_shell(&error);
        QVERIFY2(shell, qPrintable(error));
        DevToolsClient devtools;
        QVERIFY2(devtools.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
                 qPrintable(error));
        QVERIFY2(devtools.navigate(base + QStringLiteral("/cookie"), &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(
            !session_.server().requests_for(QStringLiteral("/cookie")).isEmpty(), 30000);
        // The engine took the cookie: a page of the server's origin sees it.
        QVERIFY(wait_until(
            [&] {
                QString e;
                const auto v = devtools.evaluate(
                    QStringLiteral("location.origin + ' ' + document.cookie"), &e);
                return v && v->toString() == base + QStringLiteral(" ruvia_e2e=guardado");
            },
            30000));
        devtools.detach();
        QVERIFY2(session_.quit_from_tray(*shell, &error), qPrintable(error));
        const auto status = shell->wait_for_exit(30000);
        QVERIFY2(status.has_value(), qPrintable(shell->standard_error()));
        QCOMPARE(*status, 0);
    }
    // The profile is kept under the data folder, not in a cache or temporary place.
    QVERIFY(QDir(session_.app_data_dir()).exists());

    auto shell = session_.start_shell(&error);
    QVERIFY2(shell, qPrintable(error));
    DevToolsClient devtools;
    QVERIFY2(devtools.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
             qPrintable(error));
    QVERIFY2(devtools.navigate(base + QStringLiteral("/check"), &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!session_.server().requests_for(QStringLiteral("/check")).isEmpty(),
                             30000);
    const QByteArray cookie =
        session_.server().requests_for(QStringLiteral("/check")).first().header("cookie");
    QVERIFY2(cookie.contains("ruvia_e2e=guardado"), cookie.constData());
    devtools.capture_screenshot(DesktopSession::artifact_path(QStringLiteral("after-restart.png")),
                                &error);
    QVERIFY2(session_.quit_from_tray(*shell, &error), qPrintable(error));
    QCOMPARE(shell->wait_for_exit(30000).value_or(-1), 0);
}

QTEST_GUILESS_MAIN(PersistentProfileTest)
#include "PersistentProfileTest.moc"
