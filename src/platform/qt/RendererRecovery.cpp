#include "platform/qt/RendererRecovery.h"

#include "core/Log.h"

#include <QTimer>
#include <QWebEnginePage>

namespace ruvia::platform {

RendererRecovery::RendererRecovery(QWebEnginePage* page, QUrl restart_url)
    : QObject(page), page_(page), restart_url_(std::move(restart_url)) {
    setObjectName(QStringLiteral("ruvia-renderer-recovery"));
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus) {
                    return;
                }
                log_line("o processo da página terminou; a recarregar");
                QUrl url = restart_url_;
                if (url.isEmpty()) {
                    url = page_->url().isEmpty() ? page_->requestedUrl() : page_->url();
                }
                // The engine is still tearing the old renderer down; the load waits for that.
                QTimer::singleShot(0, this, [this, url] {
                    page_->load(url);
                    Q_EMIT reloading(url);
                });
            });
}

} // namespace ruvia::platform
