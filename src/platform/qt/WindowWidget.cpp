#include "platform/qt/WindowWidget.h"

#include "platform/WindowFit.h"
#include "platform/qt/BridgeBootstrap.h"
#include "platform/qt/BridgeTransport.h"
#include "platform/qt/HiddenPagePurge.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/WebPage.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineView>

namespace ruvia::platform {

WindowWidget::WindowWidget(std::shared_ptr<QtWindow> handle, const WindowSpec& spec,
                           QWebEngineProfile* profile, Dispatch dispatch, CloseFilter close_filter,
                           Closed closed)
    : handle_(std::move(handle)), close_filter_(std::move(close_filter)),
      closed_(std::move(closed)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new QWebEngineView(this);
    layout->addWidget(view_);

    page_ = new WebPage(profile, *handle_, spec.on_navigation, spec.on_new_window, this);
    auto* channel = new QWebChannel(page_);
    bridge_ = new BridgeTransport(spec.label, page_, std::move(dispatch));
    channel->registerObject(QString::fromLatin1(bridge_object_name), bridge_);
    page_->setWebChannel(channel);
    view_->setPage(page_);
    // Often enough that a busy page's garbage between two purges stays around a megabyte, rare
    // enough that the purges' own cost is lost in the hidden page's idle CPU.
    constexpr std::chrono::minutes purge_interval{5};
    purge_ = new HiddenPagePurge(page_, purge_interval, page_);

    constexpr int settle_ms = 100; // a few frames at any display rate
    hide_timer_.setSingleShot(true);
    hide_timer_.setInterval(settle_ms);
    connect(&hide_timer_, &QTimer::timeout, this, [this] { hide(); });

    setWindowTitle(QString::fromStdString(spec.title));
    // At a high display scale the asked size can be larger than the screen.
    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
    const WindowSize size =
        fit_inside({spec.width > 0 ? spec.width : 800, spec.height > 0 ? spec.height : 600,
                    spec.min_width, spec.min_height},
                   available.width(), available.height());
    setMinimumSize(size.min_width, size.min_height);
    resize(size.width, size.height);
}

WindowWidget::~WindowWidget() {
    // The view must let go of the page before the page (a child created after it) goes.
    delete view_;
    view_ = nullptr;
    delete page_;
    page_ = nullptr;
}

void WindowWidget::closeEvent(QCloseEvent* event) {
    if (close_filter_ && close_filter_(*handle_)) {
        event->ignore();
        return;
    }
    event->accept();
    if (closed_) {
        closed_(*handle_);
    }
}

// Hidden at once, while the engine still has a frame on its way to the view, the window leaves
// the engine's compositor waiting for a frame that is never shown: it keeps ticking at the
// display rate (about half a percent of a core) for as long as the window stays hidden. With the
// page hidden first, that last frame lands while the window is still shown.
void WindowWidget::hide_when_settled() {
    if (!isVisible()) {
        return;
    }
    page_->setVisible(false);
    purge_->start();
    hide_timer_.start();
}

void WindowWidget::show_now() {
    hide_timer_.stop();
    purge_->stop();
    show();
    page_->setVisible(true);
}

} // namespace ruvia::platform
