// A server the shell cannot reach as it should: a certificate the system does not trust (on the
// start page and after sign-in) and a server that goes away and comes back. The real shell,
// the real engine, the organisation's server on loopback.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace ruvia::test;

namespace {

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString untrusted_text =
    QStringLiteral("O certificado do servidor não é de confiança. Contacte o apoio informático.");
const QString connection_text = QStringLiteral(
    "Verifique a ligação à internet. O programa volta a tentar sozinho dentro de momentos.");

} // namespace

class ConnectionProblemsTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void untrusted_certificate_is_named_on_the_start_page();
    void untrusted_certificate_after_sign_in_gets_the_shells_notice();
    void lost_connection_comes_back_by_itself();
    void cleanupTestCase();

  private:
    void serve_with(const TestCertificates& certificates);
    /// The page follows a link of its own to path.
    void go_to(const QString& path) {
        eval(QStringLiteral("location.href = '%1'; 1").arg(DesktopSession::server_url(path)));
    }
    QJsonValue eval(const QString& expression) { return devtools_.value_of(expression); }
    QString notice_text() {
        return eval(QStringLiteral(
                        "(() => { const p = document.getElementById('problem');"
                        " const b = document.getElementById('retry');"
                        " return p && b ? p.textContent + '|' + b.textContent : ''; })()"))
            .toString();
    }
    int lines_with(const QString& text) {
        return shell_->standard_error().split(QLatin1Char('\n')).filter(text).size();
    }

    DesktopSession session_;
    std::optional<TestCertificates> untrusted_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    quint16 port_ = 0;
};

void ConnectionProblemsTest::serve_with(const TestCertificates& certificates) {
    session_.server().close();
    QVERIFY(session_.server().listen(certificates.server_certificate(),
                                     certificates.server_private_key(), port_));
}

void ConnectionProblemsTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    port_ = session_.server().port();
    // The same host name, from an authority nobody told the engine to trust.
    static QTemporaryDir other;
    untrusted_ = TestCertificates::create(other.filePath(QStringLiteral("pki")),
                                          {DesktopSession::server_host()}, &error);
    QVERIFY2(untrusted_, qPrintable(error));
    session_.server().set_response(
        QStringLiteral("/login"),
        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=login>Entrar</h1>"));
    for (const char* path : {"/feed", "/feed-2"}) {
        session_.server().set_response(
            QString::fromLatin1(path),
            HttpResponse::html(QByteArray("<!doctype html><title>RUVIA</title><h1 id=page>") +
                               path + "</h1>"));
    }
}

void ConnectionProblemsTest::untrusted_certificate_is_named_on_the_start_page() {
    serve_with(*untrusted_);
    QString error;
    shell_ = session_.start_shell(&error);
    QVERIFY2(shell_, qPrintable(error));
    QVERIFY2(
        devtools_.attach_to_page(session_.devtools_port(), QStringLiteral("ruvia:"), &error, 60000),
        qPrintable(error));
    // The notice keeps its heading and button; its paragraph names the certificate.
    const QString visible_text = QStringLiteral(
        "(() => { const o = document.getElementById('offline'); return o && !o.hidden ?"
        " o.querySelector('strong').textContent + '|' +"
        " document.getElementById('offline-text').textContent + '|' +"
        " document.getElementById('retry').textContent : ''; })()");
    QVERIFY2(wait_until([&] { return !eval(visible_text).toString().isEmpty(); }, 30000),
             qPrintable(shell_->standard_error()));
    QTRY_COMPARE_WITH_TIMEOUT(eval(visible_text).toString(),
                              QStringLiteral("Sem ligação ao RUVIA|") + untrusted_text +
                                  QStringLiteral("|Tentar de novo"),
                              5000);
    QVERIFY2(lines_with(QStringLiteral("RUVIA: certificado recusado para ") +
                        DesktopSession::server_host()) >= 1,
             qPrintable(shell_->standard_error()));
    QVERIFY(shell_->standard_error().contains(
        QStringLiteral("CertificateAuthorityInvalid, erro -202)")));
    QVERIFY2(devtools_.capture_screenshot(
                 DesktopSession::artifact_path(QStringLiteral("certificate-notice-start-page.png")),
                 &error),
             qPrintable(error));

    // Once the server shows a trusted certificate, the start page goes on by itself.
    serve_with(session_.certificates());
    QTRY_VERIFY_WITH_TIMEOUT(
        eval(QStringLiteral("location.href")).toString().endsWith(QStringLiteral("/login")), 30000);
}

void ConnectionProblemsTest::untrusted_certificate_after_sign_in_gets_the_shells_notice() {
    serve_with(*untrusted_);
    const int refused_before = lines_with(QStringLiteral("RUVIA: certificado recusado para "));
    QString error;
    go_to(QStringLiteral("/feed"));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(), untrusted_text + QStringLiteral("|Tentar de novo"),
                              30000);
    QVERIFY(lines_with(QStringLiteral("RUVIA: certificado recusado para ")) > refused_before);
    // The log file in the data folder has the lines too, for whoever cannot see standard error.
    // (It is written there just after standard error has it.)
    const QString log = session_.app_data_dir() + QStringLiteral("/registo.log");
    QTRY_VERIFY2_WITH_TIMEOUT(read_file(log).contains(" RUVIA: certificado recusado para "),
                              qPrintable(log), 5000);
    // Nothing was ever accepted: the server never saw a request for the page.
    QVERIFY(session_.server().requests_for(QStringLiteral("/feed")).isEmpty());
    QTest::qWait(300); // the notice has painted
    QVERIFY2(devtools_.capture_screenshot(
                 DesktopSession::artifact_path(QStringLiteral("certificate-notice.png")), &error),
             qPrintable(error));
    // It does not retry by itself; the button goes back to the page that failed.
    serve_with(session_.certificates());
    QVERIFY(!wait_until(
        [&] { return !session_.server().requests_for(QStringLiteral("/feed")).isEmpty(); }, 3000));
    eval(QStringLiteral("document.getElementById('retry').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        eval(QStringLiteral("document.getElementById('page')?.textContent")).toString(),
        QStringLiteral("/feed"), 30000);
}

void ConnectionProblemsTest::lost_connection_comes_back_by_itself() {
    session_.server().close();
    QString error;
    go_to(QStringLiteral("/feed-2"));
    QTRY_COMPARE_WITH_TIMEOUT(notice_text(), connection_text + QStringLiteral("|Tentar de novo"),
                              30000);
    QVERIFY2(lines_with(QStringLiteral("RUVIA: sem ligação a ") + DesktopSession::server_host()) >=
                 1,
             qPrintable(shell_->standard_error()));
    QTest::qWait(300);
    QVERIFY2(
        devtools_.capture_screenshot(
            DesktopSession::artifact_path(QStringLiteral("lost-connection-notice.png")), &error),
        qPrintable(error));
    QVERIFY(eval(QStringLiteral("document.querySelector('strong').textContent")).toString() ==
            QStringLiteral("Sem ligação ao RUVIA"));

    // Some retries go by while the server is away; then it is back and nobody touches a thing.
    QTest::qWait(7000);
    QVERIFY(session_.server().listen(session_.certificates().server_certificate(),
                                     session_.certificates().server_private_key(), port_));
    QElapsedTimer back;
    back.start();
    QTRY_COMPARE_WITH_TIMEOUT(
        eval(QStringLiteral("document.getElementById('page')?.textContent")).toString(),
        QStringLiteral("/feed-2"), 40000);
    qInfo("the page came back %lld ms after the server", back.elapsed());
    QVERIFY(back.elapsed() <= 31000);
}

void ConnectionProblemsTest::cleanupTestCase() {
    if (shell_) {
        QString error;
        session_.quit_from_tray(*shell_, &error);
        shell_->wait_for_exit(30000);
    }
}

QTEST_GUILESS_MAIN(ConnectionProblemsTest)
#include "ConnectionProblemsTest.moc"
