#pragma once

#include "platform/Platform.h"

#include <QWebEnginePage>

namespace ruvia::platform {

/// A window's page: every top-level navigation (links, typed addresses, redirects, form posts,
/// reloads, history steps) asks the window's navigation handler first, and every request for
/// a new window goes to its new-window handler while the engine's own popup is denied.
class WebPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, Window& window, NavigationHandler on_navigation,
            NewWindowHandler on_new_window, QObject* parent);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    Window& window_;
    NavigationHandler on_navigation_;
    NewWindowHandler on_new_window_;
    QUrl last_asked_; ///< the last address the navigation handler decided on
};

} // namespace ruvia::platform
