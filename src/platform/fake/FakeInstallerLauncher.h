/*
 * Lets tests exercise installer launches without starting a program, though replacing one does
 * change files on disk.
 */
#pragma once

#include "platform/Platform.h"
#include "platform/fake/FakeCore.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace ruvia::platform::fake {

/// Records the launches; replace_program moves staged over target, as the real one does.
class FakeInstallerLauncher final : public InstallerLauncher {
  public:
    explicit FakeInstallerLauncher(std::shared_ptr<FakeCore> core) : core_(std::move(core)) {}
    Status start_installer(const std::string& program, const std::string& parameters) override;
    // The two durations and quit_by_user have no effect here: the call returns as soon as the
    // rename has ended.
    Status replace_program(const std::filesystem::path& staged, const std::filesystem::path& target,
                           std::chrono::milliseconds answer_within,
                           std::chrono::milliseconds confirm_within,
                           std::function<bool()> quit_by_user) override;

  private:
    // Shared, so launches appear in order among the entries of other fakes using this core.
    std::shared_ptr<FakeCore> core_;
};

} // namespace ruvia::platform::fake
