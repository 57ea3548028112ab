#pragma once

#include <QObject>
#include <QUrl>

class QWebEnginePage;

namespace ruvia::platform {

/// When a page's renderer process dies (crash, kill, out of memory), the window loads a page
/// again: restart_url when one is given (the main window's start page), else the address it
/// showed. One line on standard error says so.
class RendererRecovery final : public QObject {
    Q_OBJECT
  public:
    RendererRecovery(QWebEnginePage* page, QUrl restart_url);

  Q_SIGNALS:
    /// After the reload has been asked for.
    void reloading(const QUrl& url);

  private:
    QWebEnginePage* page_;
    QUrl restart_url_;
};

} // namespace ruvia::platform
