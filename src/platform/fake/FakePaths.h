#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace ruvia::platform::fake {

/// Folders and the program's path as the test sets them.
class FakePaths final : public Paths {
  public:
    explicit FakePaths(std::shared_ptr<FakeCore> core);
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> executable_path() override;
    std::filesystem::path temp_dir() override;
    /// Defaults: "<system temp>/ruvia-fake-data" (not created), "/opt/ruvia/ruvia-desktop",
    /// the system temp directory.
    void set_app_data_dir(std::filesystem::path dir);
    void set_executable_path(std::filesystem::path path);
    void set_temp_dir(std::filesystem::path dir);

  private:
    std::shared_ptr<FakeCore> core_;
    mutable std::mutex mutex_;
    std::filesystem::path data_, exe_, temp_;
};

} // namespace ruvia::platform::fake
