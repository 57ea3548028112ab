#include "platform/qt/WebPage.h"

#include <QWebEngineNewWindowRequest>

namespace ruvia::platform {

WebPage::WebPage(QWebEngineProfile* profile, Window& window, NavigationHandler on_navigation,
                 NewWindowHandler on_new_window, QObject* parent)
    : QWebEnginePage(profile, parent), window_(window), on_navigation_(std::move(on_navigation)),
      on_new_window_(std::move(on_new_window)) {
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                // Not opening the request denies it; createWindow() below refuses as well.
                if (on_new_window_) {
                    on_new_window_(
                        window_, request.requestedUrl().toString(QUrl::FullyEncoded).toStdString());
                }
            });
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
    if (!is_main_frame || !on_navigation_) {
        return true;
    }
    return on_navigation_(window_, url.toString(QUrl::FullyEncoded).toStdString());
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    return nullptr;
}

} // namespace ruvia::platform
