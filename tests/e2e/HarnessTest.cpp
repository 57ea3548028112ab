// The harness the end-to-end tests stand on, checked against real peers without the shell:
// the TLS server behind the test authority, the X11 client on Xvfb, the private bus with its
// notification daemon.

#include "support/DesktopSession.h"
#include "support/Wait.h"
#include "support/XEmbedTrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtTest>

using namespace ruvia::test;

class HarnessTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void https_server_answers_behind_the_test_authority_data();
    void https_server_answers_behind_the_test_authority();
    void untrusted_client_is_refused();
    void x11_client_finds_and_closes_a_window();
    void notification_daemon_records_calls();
    void xembed_tray_host_takes_the_tray_selection();

  private:
    QNetworkReply* get(const QString& path, bool trust);
    DesktopSession session_;
    QNetworkAccessManager network_;
};

void HarnessTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    session_.server().set_response(QStringLiteral("/plain"), HttpResponse::html("<p>ola</p>"));
    session_.server().set_response(QStringLiteral("/slow"), [] {
        HttpResponse r = HttpResponse::html("devagar");
        r.delay_ms = 300;
        return r;
    }());
    session_.server().set_response(QStringLiteral("/moved"), HttpResponse::redirect("/plain"));
}

QNetworkReply* HarnessTest::get(const QString& path, bool trust) {
    QNetworkRequest request(
        QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(session_.server().port()).arg(path)));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(trust ? QList<QSslCertificate>{session_.certificates().ca_certificate()}
                                : QList<QSslCertificate>{});
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("X-Test", "sim");
    return network_.get(request);
}

void HarnessTest::https_server_answers_behind_the_test_authority_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addRow("route") << QStringLiteral("/plain") << 200 << QByteArray("<p>ola</p>");
    QTest::addRow("delayed") << QStringLiteral("/slow") << 200 << QByteArray("devagar");
    QTest::addRow("redirect") << QStringLiteral("/moved") << 302 << QByteArray();
    QTest::addRow("no route") << QStringLiteral("/nada?x=1") << 404
                              << QByteArray("<!doctype html><title>404</title>");
}

void HarnessTest::https_server_answers_behind_the_test_authority() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    session_.server().clear_requests();
    std::unique_ptr<QNetworkReply> reply(get(path, true));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(session_.server().requests().size(), 1);
    const HttpRequest recorded = session_.server().requests().first();
    QCOMPARE(recorded.method, QByteArray("GET"));
    QCOMPARE(recorded.target, path);
    QCOMPARE(recorded.header("x-test"), QByteArray("sim"));
}

void HarnessTest::untrusted_client_is_refused() {
    network_.clearConnectionCache(); // a pooled connection would skip the handshake
    std::unique_ptr<QNetworkReply> reply(get(QStringLiteral("/plain"), false));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
}

void HarnessTest::x11_client_finds_and_closes_a_window() {
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), session_.xvfb().display());
    client.setProcessEnvironment(env);
    client.start(QStringLiteral("xmessage"),
                 {QStringLiteral("-title"), QStringLiteral("harness-window"),
                  QStringLiteral("-geometry"), QStringLiteral("320x200"), QStringLiteral("ola")});
    QVERIFY(client.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(
        !session_.x11().windows_titled(QStringLiteral("harness-window")).isEmpty(), 15000);
    const X11Window w = session_.x11().windows_titled(QStringLiteral("harness-window")).first();
    QVERIFY(w.mapped);
    QCOMPARE(w.width, 320);
    QCOMPARE(w.height, 200);
    QString error;
    QVERIFY2(
        session_.screenshot(DesktopSession::artifact_path(QStringLiteral("harness.png")), &error),
        qPrintable(error));
    QVERIFY(session_.x11().request_close(w.id));
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 10000);
}

void HarnessTest::notification_daemon_records_calls() {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    m << QStringLiteral("RUVIA") << uint(0) << QString() << QStringLiteral("Título")
      << QStringLiteral("Corpo") << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")}
      << QVariantMap() << 5000;
    const QDBusMessage reply = session_.bus().connection().call(m, QDBus::BlockWithGui, 5000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const QList<NotifyCall> calls = session_.notifications().notify_calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].summary, QStringLiteral("Título"));
    QCOMPARE(calls[0].body, QStringLiteral("Corpo"));
    QCOMPARE(calls[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Abrir")}));
    QString error;
    QVERIFY2(session_.notifications().invoke_action(reply.arguments().value(0).toUInt(),
                                                    QStringLiteral("default"), &error),
             qPrintable(error));
}

void HarnessTest::xembed_tray_host_takes_the_tray_selection() {
    QCOMPARE(session_.x11().selection_owner(QStringLiteral("_NET_SYSTEM_TRAY_S0")), 0u);
    XEmbedTrayHost tray;
    QString error;
    QVERIFY2(tray.start(session_.xvfb().display(), session_.x11(), &error), qPrintable(error));
    tray.stop();
    QTRY_COMPARE_WITH_TIMEOUT(session_.x11().selection_owner(QStringLiteral("_NET_SYSTEM_TRAY_S0")),
                              0u, 10000);
}

QTEST_GUILESS_MAIN(HarnessTest)
#include "HarnessTest.moc"
