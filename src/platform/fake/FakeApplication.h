#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeApp.h"

#include <memory>

namespace ruvia::platform::fake {

/// The built application: run() logs "application run", runs the setup step once (logging
/// "setup ok" or "setup failed <text>"; a failed setup gives status 101, as the real platform
/// exits with it), then runs the posted functions and returns the last exit() status (0 when
/// none was requested).
class FakeApplication final : public Application {
  public:
    FakeApplication(std::shared_ptr<FakeApp> app, SetupStep setup);
    AppHandle handle() override { return app_; }
    int run() override;

  private:
    std::shared_ptr<FakeApp> app_;
    SetupStep setup_;
};

} // namespace ruvia::platform::fake
