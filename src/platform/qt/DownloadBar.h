#pragma once

#include <QWidget>

class QVBoxLayout;
class QWebEngineDownloadRequest;

namespace ruvia::platform {

/// A slim strip at the foot of a window with one line per running download
/// ("A transferir «nome»… 42 %"); hidden while nothing runs.
class DownloadBar final : public QWidget {
    Q_OBJECT
  public:
    explicit DownloadBar(QWidget* parent);

    /// Shows request under name until it finishes.
    void track(QWebEngineDownloadRequest* request, const QString& name);

    /// The line's text for a download of received of total bytes (total <= 0: unknown).
    static QString progress_text(const QString& name, qint64 received, qint64 total);

  private:
    QVBoxLayout* rows_ = nullptr;
    int running_ = 0;
};

} // namespace ruvia::platform
