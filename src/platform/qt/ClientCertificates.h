#pragma once

#include "platform/qt/OwnOrigins.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QWebEngineClientCertificateSelection;
class QWebEnginePage;
class QWidget;

namespace ruvia::platform {

/// Answers a server's request for a client certificate (a smart card's or one installed on the
/// computer). A request from one of the shell's own origins shows a dialog listing the
/// certificates the system offers; "Cancelar" continues without one. Any other server gets
/// none, and nothing is shown. The engine keeps the answer for that server until the program
/// ends; nothing is kept across starts.
class ClientCertificates final : public QObject {
    Q_OBJECT
  public:
    /// Asks the user to choose among certificates for host; nullopt is "no certificate".
    using Ask = std::function<void(QWidget* parent, const QString& host,
                                   const QList<QSslCertificate>& certificates,
                                   std::function<void(std::optional<qsizetype> chosen)> done)>;

    ClientCertificates(QWebEnginePage* page, QWidget* window, OwnOrigins own);

    /// Replaces the dialog (tests).
    void ask_with(Ask ask) { ask_ = std::move(ask); }

    /// The address of a request's server as an origin the shell can judge: the engine gives
    /// only host and port, and a certificate is asked only over TLS.
    static QUrl server_origin(const QUrl& host_and_port);
    /// One row of the dialog: the subject's name, the issuer's name, "dd/MM/aaaa a dd/MM/aaaa".
    static QStringList describe(const QSslCertificate& certificate);

    static void ask_with_dialog(QWidget* parent, const QString& host,
                                const QList<QSslCertificate>& certificates,
                                std::function<void(std::optional<qsizetype> chosen)> done);

  private:
    void requested(QWebEngineClientCertificateSelection selection);

    QWebEnginePage* page_;
    QPointer<QWidget> window_;
    OwnOrigins own_;
    Ask ask_;
};

} // namespace ruvia::platform
