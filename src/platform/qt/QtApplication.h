#pragma once

#include "platform/Platform.h"
#include "platform/qt/Facilities.h"

#include <chrono>
#include <memory>

class QApplication;

namespace ruvia::platform {

class QtApp;

/// The built application: owns the QApplication, the single-instance claim and the App.
/// run() runs the event loop and, the first time, the setup step once the loop is ready; after
/// a restart request it tears everything down and starts the executable again. The windows,
/// trays and web profile end with this object (before the QApplication).
class QtApplication final : public Application {
  public:
    QtApplication(std::unique_ptr<QApplication> qt_app, std::unique_ptr<SingleInstance> instance,
                  std::shared_ptr<QtApp> app, SetupStep setup);
    ~QtApplication() override;

    AppHandle handle() override;
    int run() override;

  private:
    /// After cleanup_before_exit(): ends the whole application and lets its caller end the
    /// process; starts the shell again if that does not happen.
    int hand_over(int status);
    static constexpr std::chrono::seconds kHandoverWait{60};

    std::unique_ptr<QApplication> qt_app_;
    std::unique_ptr<SingleInstance> instance_;
    std::shared_ptr<QtApp> app_;
    SetupStep setup_;
    bool setup_done_ = false;
};

} // namespace ruvia::platform
