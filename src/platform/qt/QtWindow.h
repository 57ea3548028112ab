#pragma once

#include "platform/Platform.h"

#include <QIcon>
#include <QPointer>
#include <memory>

namespace ruvia::platform {

class LoopInvoker;
class WindowWidget;

/// The handle of a web-view window. Every operation runs on the event loop (directly when
/// called there, else forwarded and waited for); once the window is gone they fail.
class QtWindow final : public Window {
  public:
    QtWindow(std::string label, std::shared_ptr<LoopInvoker> invoker, QIcon plain_icon);

    std::string label() const override { return label_; }
    Status show() override;
    Status hide() override;
    Status unminimize() override;
    Status minimize() override;
    Status set_focus() override;
    Status set_title(const std::string& title) override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;
    Status set_overlay(const std::optional<Image>& image) override;
    Status request_attention() override;
    Status eval(const std::string& script) override;
    Status eval_in_own_page(const std::string& script) override;
    Status call_page_hook(const std::string& hook, const std::string& argument_json) override;

    /// Loop thread only.
    void attach(WindowWidget* widget) { widget_ = widget; }
    WindowWidget* widget() const { return widget_; }

  private:
    template <class R> R with_widget(const std::function<R(WindowWidget& widget)>& fn);

    std::string label_;
    std::shared_ptr<LoopInvoker> invoker_;
    QIcon plain_icon_;
    QPointer<WindowWidget> widget_;
    // The overlay last shown on widget_: the same one again leaves the window icon alone, so a
    // page repeating its count every second composes and sets no new icon.
    const WindowWidget* overlay_widget_ = nullptr;
    std::optional<Image> overlay_shown_;
};

} // namespace ruvia::platform
