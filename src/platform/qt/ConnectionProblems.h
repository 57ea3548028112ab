#pragma once

#include "platform/qt/OwnOrigins.h"

#include <QObject>
#include <QUrl>

class QWebEngineCertificateError;
class QWebEngineLoadingInfo;
class QWebEnginePage;

namespace ruvia::platform {

/// A window's answer to pages of the server that do not arrive. A certificate the system does
/// not accept is always refused, with one "RUVIA: " line naming the host and the engine's
/// error; while the window shows the start page, the start page is told the problem so that its
/// offline notice names it. When a page of the server fails to load after that (a lost
/// connection, a refused certificate), the window shows the shell's own notice, which goes back
/// to the failed address once the server answers. Event-loop thread; lives on the page.
class ConnectionProblems final : public QObject {
    Q_OBJECT
  public:
    ConnectionProblems(QWebEnginePage* page, OwnOrigins own);

    /// The script that tells the start page of a certificate problem (the page listens for the
    /// "ruvia-connection-problem" event and shows its detail in the offline notice).
    static QString start_page_script(const QString& problem);

  Q_SIGNALS:
    /// After the window's own notice has been put up for failed_url.
    void notice_shown(const QUrl& failed_url);

  private:
    void certificate_refused(const QWebEngineCertificateError& error);
    void loading_changed(const QWebEngineLoadingInfo& info);
    bool on_start_page() const;

    QWebEnginePage* page_;
    OwnOrigins own_;
};

} // namespace ruvia::platform
