#include "platform/qt/FullScreenHandler.h"

#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWidget>

namespace ruvia::platform {

FullScreenHandler::FullScreenHandler(QWebEnginePage* page, QWidget* window, OwnOrigins own)
    : QObject(window), window_(window), own_(std::move(own)) {
    setObjectName(QStringLiteral("ruvia-full-screen"));
    connect(page, &QWebEnginePage::fullScreenRequested, this,
            [this, page](QWebEngineFullScreenRequest request) {
                if (!request.toggleOn()) {
                    request.accept();
                    if (active_) {
                        active_ = false;
                        window_->setWindowState(before_);
                        Q_EMIT changed(false);
                    }
                    return;
                }
                if (!own_.contains(request.origin()) || !own_.contains(page->url())) {
                    request.reject();
                    return;
                }
                request.accept();
                if (!active_) {
                    before_ = window_->windowState() & ~Qt::WindowFullScreen;
                    active_ = true;
                    window_->showFullScreen();
                    Q_EMIT changed(true);
                }
            });
}

} // namespace ruvia::platform
