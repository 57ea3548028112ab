#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QMenu;
class QWebEngineContextMenuRequest;
class QWebEngineView;

namespace ruvia::platform {

/// The web view's context menu, made for a single-site client: the spelling suggestions, cut,
/// copy, paste and select all, the link's address and "Abrir a ligação" (a new-window request,
/// so the window's new-window handler decides where it opens), copying an image, and printing.
/// A browser's entries (view source, save page, tabs, developer tools) are not offered.
class ContextMenu final : public QObject {
    Q_OBJECT
  public:
    ContextMenu(QWebEngineView* view, std::function<void()> print);

    /// The menu for a request, not shown yet (deleted when it closes).
    QMenu* build(const QWebEngineContextMenuRequest& request);

  Q_SIGNALS:
    /// After the menu has been put on screen.
    void shown(QMenu* menu);

  private:
    QWebEngineView* view_;
    std::function<void()> print_;
};

} // namespace ruvia::platform
