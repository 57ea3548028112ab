#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <atomic>
#include <memory>
#include <string>

namespace ruvia::platform::fake {

/// A tray menu item of the FakeApp; set_checked is logged "menu <id> set_checked 0|1".
class FakeMenuItem final : public MenuItem {
  public:
    FakeMenuItem(std::shared_ptr<FakeCore> core, MenuItemSpec spec);
    std::string id() const override { return spec_.id; }
    Status set_checked(bool checked) override;
    const MenuItemSpec& spec() const { return spec_; }
    bool checked() const { return checked_; }

  private:
    std::shared_ptr<FakeCore> core_;
    MenuItemSpec spec_;
    std::atomic<bool> checked_;
};

} // namespace ruvia::platform::fake
