#include "platform/qt/QtWindow.h"

#include "platform/CreationRules.h"
#include "platform/qt/BridgeTransport.h"
#include "platform/qt/LoopInvoker.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WebViewFeatures.h"
#include "platform/qt/WindowOverlay.h"
#include "platform/qt/WindowVisibility.h"
#include "platform/qt/WindowWidget.h"

#include <QApplication>
#include <QWindow>

namespace ruvia::platform {

QtWindow::QtWindow(std::string label, std::shared_ptr<LoopInvoker> invoker, QIcon plain_icon)
    : label_(std::move(label)), invoker_(std::move(invoker)), plain_icon_(std::move(plain_icon)) {}

template <class R> R QtWindow::with_widget(const std::function<R(WindowWidget& widget)>& fn) {
    return invoker_->call<R>([this, &fn]() -> R {
        if (!widget_) {
            return R(window_gone_error(label_));
        }
        return fn(*widget_);
    });
}

Status QtWindow::show() {
    return with_widget<Status>([](WindowWidget& w) {
        w.show_now();
        return Status::success();
    });
}

Status QtWindow::hide() {
    return with_widget<Status>([](WindowWidget& w) {
        w.hide_when_settled();
        return Status::success();
    });
}

Status QtWindow::unminimize() {
    return with_widget<Status>([](WindowWidget& w) {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        return Status::success();
    });
}

Status QtWindow::minimize() {
    return with_widget<Status>([](WindowWidget& w) {
        w.setWindowState(w.windowState() | Qt::WindowMinimized);
        return Status::success();
    });
}

Status QtWindow::set_focus() {
    return with_widget<Status>([](WindowWidget& w) {
        w.raise();
        w.activateWindow();
        // Qt's X11 plugin waits a moment after a focus-out for a focus-in before it lets its
        // focus window go. A window hidden and shown again within that moment (closed to the
        // tray, then a notification clicked at once) is still Qt's focus window, so the focus-in
        // that follows the show changes nothing and the widget, deactivated by its hide, stays
        // inactive: no keyboard focus, and the page counts itself in the background.
        QWindow* handle = w.windowHandle();
        if (handle != nullptr && QGuiApplication::focusWindow() == handle && !w.isActiveWindow()) {
            QT_WARNING_PUSH
            QT_WARNING_DISABLE_DEPRECATED
            QApplication::setActiveWindow(&w);
            QT_WARNING_POP
        }
        return Status::success();
    });
}

Status QtWindow::set_title(const std::string& title) {
    return with_widget<Status>([&title](WindowWidget& w) {
        w.setWindowTitle(QString::fromStdString(title));
        return Status::success();
    });
}

Result<bool> QtWindow::is_visible() {
    return with_widget<Result<bool>>([](WindowWidget& w) { return system_window_visible(w); });
}

Result<bool> QtWindow::is_focused() {
    return with_widget<Result<bool>>(
        [](WindowWidget& w) { return Result<bool>(w.isActiveWindow()); });
}

Status QtWindow::set_overlay(const std::optional<Image>& image) {
    return with_widget<Status>([this, &image](WindowWidget& w) {
        if (overlay_widget_ == &w && overlay_shown_ == image) {
            return Status::success();
        }
        Status status = set_window_overlay(w, plain_icon_, image);
        if (status.ok()) {
            overlay_widget_ = &w;
            overlay_shown_ = image;
        } else {
            overlay_widget_ = nullptr;
        }
        return status;
    });
}

Status QtWindow::request_attention() {
    return with_widget<Status>([](WindowWidget& w) { return request_window_attention(w); });
}

Status QtWindow::eval(const std::string& script) {
    return with_widget<Status>([&script](WindowWidget& w) {
        w.page()->runJavaScript(QString::fromStdString(script));
        return Status::success();
    });
}

Status QtWindow::call_page_hook(const std::string& hook, const std::string& argument_json) {
    return with_widget<Status>([&](WindowWidget& w) {
        w.bridge()->call_page_hook(QString::fromStdString(hook),
                                   QString::fromStdString(argument_json));
        return Status::success();
    });
}

Status QtWindow::eval_in_own_page(const std::string& script) {
    return with_widget<Status>([&script](WindowWidget& w) {
        if (!own_origins(w.page()->profile()).contains(w.page()->url())) {
            return Status(not_own_page_error());
        }
        w.page()->runJavaScript(QString::fromStdString(script));
        return Status::success();
    });
}

} // namespace ruvia::platform
