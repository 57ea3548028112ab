// A server of the organisation that asks for a client certificate, as an intranet signed in with
// a citizen card or a company smart card does: the real shell, two test certificates in the
// throwaway home's NSS database (where the engine finds them on Linux), the shell's dialog
// answered with the keyboard. A foreign site that asks gets no certificate and no dialog.

#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QtTest>

using namespace ruvia::test;

namespace {

const QString dialog_title = QStringLiteral("Certificado de identificação");

} // namespace

class ClientCertificateTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void chosen_with_the_keyboard_the_page_loads();
    void foreign_site_gets_no_certificate_and_no_dialog();
    void cancelled_in_the_next_start_the_servers_refusal_shows();
    void first_row_is_the_other_certificate();
    void cleanupTestCase();

  private:
    /// Who the server saw: the common name of the certificate sent, "" for none.
    HttpsServer::Handler page_for_holder() {
        return [this](const HttpRequest& request) {
            const QSslCertificate& sent = request.client_certificate;
            if (sent.isNull() || (sent != ana_ && sent != rui_)) {
                return HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>"
                                          "certificado necessário</h1>",
                                          403);
            }
            return HttpResponse::html(
                "<!doctype html><title>RUVIA</title><h1 id=page>" +
                sent.subjectInfo(QSslCertificate::CommonName).value(0).toUtf8() + "</h1>");
        };
    }
    std::optional<X11Window> dialog() {
        auto w = session_.window_of(shell_->pid(), dialog_title);
        return w && w->mapped ? w : std::nullopt;
    }
    bool keys(const QStringList& names) {
        return session_.xdotool(QStringList{QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                            QString::number(dialog()->id), QStringLiteral("key"),
                                            QStringLiteral("--delay"), QStringLiteral("150")} +
                                names);
    }
    QString page_text() {
        return devtools_
            .value_of(QStringLiteral("document.getElementById('page')?.textContent || ''"))
            .toString();
    }
    /// Quits the running shell from its tray and starts it again in the same home.
    void restart() {
        QString error;
        QVERIFY2(session_.quit_from_tray(*shell_, &error), qPrintable(error));
        QCOMPARE(shell_->wait_for_exit(30000), std::optional<int>(0));
        session_.server().clear_requests();
        start_shell();
    }
    void start_shell() {
        QString error;
        shell_ = session_.start_shell(&error);
        QVERIFY2(shell_, qPrintable(error));
        QVERIFY2(devtools_.attach_to_page(session_.devtools_port(), QString(), &error, 60000),
                 qPrintable(error));
    }

    DesktopSession session_;
    std::unique_ptr<ShellProcess> shell_;
    DevToolsClient devtools_;
    QSslCertificate ana_;
    QSslCertificate rui_;
    const QStringList holders_ = {QStringLiteral("Ana Silva"), QStringLiteral("Rui Costa")};
    QString second_row_;
};

void ClientCertificateTest::initTestCase() {
    QString error;
    QVERIFY2(session_.start(&error), qPrintable(error));
    ana_ = session_.certificates().add_client_certificate_to_nss(
        session_.home().home(), QStringLiteral("Ana Silva"), &error);
    QVERIFY2(!ana_.isNull(), qPrintable(error));
    rui_ = session_.certificates().add_client_certificate_to_nss(
        session_.home().home(), QStringLiteral("Rui Costa"), &error);
    QVERIFY2(!rui_.isNull(), qPrintable(error));
    HttpsServer& server = session_.server();
    const quint16 port = server.port();
    server.close();
    server.ask_for_client_certificates(true);
    QVERIFY(server.listen(session_.certificates().server_certificate(),
                          session_.certificates().server_private_key(), port));
    server.set_handler(QStringLiteral("/login"), page_for_holder());
    server.set_response(QStringLiteral("/with-foreign"),
                        HttpResponse::html("<!doctype html><title>RUVIA</title><h1 id=page>"
                                           "com imagem</h1><img src=\"https://" +
                                           DesktopSession::foreign_host().toUtf8() +
                                           "/widget.png\">"));
    start_shell();
}

void ClientCertificateTest::chosen_with_the_keyboard_the_page_loads() {
    // The start page's first look at the server already meets the question.
    QTRY_VERIFY_WITH_TIMEOUT(dialog().has_value(), 60000);
    QTest::qWait(500); // painted
    QString error;
    QVERIFY2(
        session_.screenshot(
            DesktopSession::artifact_path(QStringLiteral("client-certificate-dialog.png")), &error),
        qPrintable(error));
    // The list has the keyboard, on its first row: the second row is the other certificate.
    QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(holders_.contains(page_text()), 60000);
    second_row_ = page_text();
}

void ClientCertificateTest::foreign_site_gets_no_certificate_and_no_dialog() {
    devtools_.value_of(QStringLiteral("location.href = '%1'; 1")
                           .arg(DesktopSession::server_url(QStringLiteral("/with-foreign"))));
    QTRY_VERIFY_WITH_TIMEOUT(
        !session_.server().requests_for(QStringLiteral("/widget.png")).isEmpty(), 30000);
    const HttpRequest widget =
        session_.server().requests_for(QStringLiteral("/widget.png")).first();
    QCOMPARE(widget.header("host"), DesktopSession::foreign_host().toUtf8());
    QVERIFY(widget.client_certificate.isNull());
    QVERIFY(!dialog());
}

void ClientCertificateTest::cancelled_in_the_next_start_the_servers_refusal_shows() {
    restart();
    // The choice of the last start is not kept: the question comes again.
    QTRY_VERIFY_WITH_TIMEOUT(dialog().has_value(), 60000);
    QVERIFY(keys({QStringLiteral("Escape")}));
    QTRY_COMPARE_WITH_TIMEOUT(page_text(), QStringLiteral("certificado necessário"), 60000);
    for (const HttpRequest& r : session_.server().requests()) {
        QVERIFY(r.client_certificate.isNull());
    }
    QVERIFY(!dialog());
}

void ClientCertificateTest::first_row_is_the_other_certificate() {
    restart();
    QTRY_VERIFY_WITH_TIMEOUT(dialog().has_value(), 60000);
    QVERIFY(keys({QStringLiteral("Return")}));
    QTRY_VERIFY_WITH_TIMEOUT(holders_.contains(page_text()), 60000);
    QVERIFY2(page_text() != second_row_, qPrintable(page_text()));
}

void ClientCertificateTest::cleanupTestCase() {
    if (shell_ && shell_->running()) {
        QString error;
        session_.quit_from_tray(*shell_, &error);
        shell_->wait_for_exit(30000);
    }
}

QTEST_GUILESS_MAIN(ClientCertificateTest)
#include "ClientCertificateTest.moc"
