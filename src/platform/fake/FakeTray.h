#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ruvia::platform::fake {

class FakeApp;

/// The tray icon of the FakeApp: the tooltip is logged "tray <id> tooltip <text>"; clicks and
/// menu picks are driven by the test.
class FakeTray final : public Tray {
  public:
    FakeTray(FakeApp& app, std::shared_ptr<FakeCore> core, TraySpec spec);
    std::string id() const override { return spec_.id; }
    Status set_tooltip(const std::string& text) override;

    const TraySpec& spec() const { return spec_; }
    std::string tooltip() const;
    /// The menu's items as the tray holds them (FakeMenuItem when made by the FakeApp).
    std::vector<std::shared_ptr<MenuItem>> menu() const { return spec_.menu; }

    /// Sends a tray event to the tray's event handler.
    void send(const TrayEvent& event);
    /// A full click: button down, then up (two events), as the system reports it.
    void click(TrayEvent::Button button = TrayEvent::Button::Left);
    /// The user picks the menu item with this identifier: the menu handler is called.
    void activate(const std::string& item_id);

  private:
    FakeApp& app_;
    std::shared_ptr<FakeCore> core_;
    TraySpec spec_;
    mutable std::mutex mutex_;
    std::string tooltip_;
};

} // namespace ruvia::platform::fake
