#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruvia::platform::fake {

class FakeApp;

/// A window of the FakeApp: each operation is logged "window <label> <operation>", can be
/// scripted to fail, and leaves its state readable (and the visibility scriptable).
class FakeWindow final : public Window {
  public:
    FakeWindow(FakeApp& app, std::shared_ptr<FakeCore> core, WindowSpec spec);

    std::string label() const override { return spec_.label; }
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
    /// Evaluates (logged "window <label> eval <script>") while set_own_page(true), the default;
    /// otherwise fails, logged "window <label> eval refused" (a closed window fails as closed).
    Status eval_in_own_page(const std::string& script) override;
    /// Logged "window <label> hook <hook> <argument_json>"; kept for hook_calls().
    Status call_page_hook(const std::string& hook, const std::string& argument_json) override;
    void set_own_page(bool own) { own_page_ = own; }

    // ---- state, as the operations left it (scriptable) ----
    const WindowSpec& spec() const { return spec_; }
    bool visible() const { return visible_; }
    bool minimized() const { return minimized_; }
    bool focused() const { return focused_; }
    bool closed() const { return closed_; }
    std::string title() const;
    std::optional<Image> overlay() const;
    std::vector<std::string> scripts() const;
    /// Each call_page_hook as "<hook> <argument_json>", oldest first.
    std::vector<std::string> hook_calls() const;
    void set_visible(bool v) { visible_ = v; }
    void set_minimized(bool v) { minimized_ = v; }
    void set_focused(bool v) { focused_ = v; }

    // ---- events ----
    /// The user's close button: the app's window-event handler sees CloseRequested; unless it
    /// prevents the close, the window is closed (logged "window <label> close"), leaves the
    /// app's list, and the handler sees Destroyed. Returns true when the window closed.
    bool request_close();
    /// A top-level navigation: the window's navigation handler decides (true when none).
    bool navigate(const std::string& url, bool user_action = true);
    /// A page asking for a new window: the window's new-window handler is called.
    void request_new_window(const std::string& url, bool user_action = true,
                            bool from_other_origin_frame = false);

  private:
    Status op(const std::string& name, const std::string& details = {});

    FakeApp& app_;
    std::shared_ptr<FakeCore> core_;
    WindowSpec spec_;
    std::atomic<bool> visible_;
    std::atomic<bool> minimized_ = false;
    std::atomic<bool> focused_ = false;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> own_page_ = true;
    mutable std::mutex mutex_;
    std::string title_;
    std::optional<Image> overlay_;
    std::vector<std::string> scripts_;
    std::vector<std::string> hook_calls_;
};

} // namespace ruvia::platform::fake
