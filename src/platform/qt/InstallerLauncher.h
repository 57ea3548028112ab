#pragma once
// The installer launcher of the Qt platform, one file per OS (InstallerLauncher_linux.cpp /
// _win.cpp), without Qt so that the Windows one runs in the wine tests; and the start of the
// program again after an update's restart (Relaunch_*.cpp), which puts the previous program
// back when a replaced one does not answer.

#include "platform/Platform.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ruvia::platform {

/// A program file replaced by an update, with the previous file kept beside it.
struct ReplacedProgram {
    std::filesystem::path target;
    std::filesystem::path previous;
    std::chrono::milliseconds answer_within{0};
    std::chrono::milliseconds confirm_within{0};
    /// Asked when the new program has ended before passing: true when it ended on its user's
    /// quit, which passes it.
    std::function<bool()> quit_by_user;
};

class SystemInstallerLauncher final : public InstallerLauncher {
  public:
    Status start_installer(const std::string& program, const std::string& parameters) override;
    Status replace_program(const std::filesystem::path& staged, const std::filesystem::path& target,
                           std::chrono::milliseconds answer_within,
                           std::chrono::milliseconds confirm_within,
                           std::function<bool()> quit_by_user) override;
    /// The last replacement, until the program has been started again.
    std::optional<ReplacedProgram> replaced() const;
    /// Tests only: called after each step of the swap ("linked", "renamed"), to kill the
    /// process there.
    std::function<void(const char* step)> on_step;

  private:
    mutable std::mutex mutex_;
    std::optional<ReplacedProgram> replaced_;
};

/// Starts program with arguments, detached. After a replacement the new program is on
/// probation: it must answer (answered(): it has claimed its single instance) within
/// answer_within and then remove the previous file itself within confirm_within. A program
/// that ends first, or does either too late, is ended; the previous file is put back and
/// started, and the error says so. One that claimed its instance and then ended on its user's
/// quit (replaced->quit_by_user) stays, and nothing is started.
Status start_again(const std::string& program, const std::vector<std::string>& arguments,
                   const std::optional<ReplacedProgram>& replaced,
                   const std::function<bool()>& answered);

std::unique_ptr<SystemInstallerLauncher> make_installer_launcher();

} // namespace ruvia::platform
