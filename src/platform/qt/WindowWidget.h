#pragma once

#include "platform/Platform.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace ruvia::platform {

class BridgeTransport;
class HiddenPagePurge;
class QtWindow;
class WebPage;

/// The top-level widget of a window: a web view filling the client area, whose size is the
/// window's inner size. The page and its web channel are children of the widget.
class WindowWidget final : public QWidget {
    Q_OBJECT
  public:
    /// Called on a close request; returns true to keep the window open.
    using CloseFilter = std::function<bool(QtWindow& window)>;
    /// Called after a close request that was not prevented.
    using Closed = std::function<void(QtWindow& window)>;
    using Dispatch = std::function<CommandReply(const Invocation& call)>;

    WindowWidget(std::shared_ptr<QtWindow> handle, const WindowSpec& spec,
                 QWebEngineProfile* profile, Dispatch dispatch, CloseFilter close_filter,
                 Closed closed);
    ~WindowWidget() override;

    WebPage* page() const { return page_; }
    QWebEngineView* view() const { return view_; }
    const std::shared_ptr<QtWindow>& handle() const { return handle_; }
    HiddenPagePurge& hidden_page_purge() const { return *purge_; }
    BridgeTransport* bridge() const { return bridge_; }

    /// Hides the window once the engine has stopped drawing into it: the page turns hidden at
    /// once (the Page Visibility API, throttled rendering and timers as in a background tab) and
    /// the window goes a few frames later. A show_now() in between keeps the window.
    void hide_when_settled();
    /// Shows the window and ends a pending hide_when_settled().
    void show_now();
    /// False from hide_when_settled() on, as for a hidden window.
    bool shown() const { return isVisible() && !hide_timer_.isActive(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    std::shared_ptr<QtWindow> handle_;
    QWebEngineView* view_ = nullptr;
    WebPage* page_ = nullptr;
    CloseFilter close_filter_;
    Closed closed_;
    QTimer hide_timer_;
    HiddenPagePurge* purge_ = nullptr;
    BridgeTransport* bridge_ = nullptr;
};

} // namespace ruvia::platform
