// Linux: an AppImage is its own installer. The new file takes the running one's name in one
// rename; the previous file stays beside it (a second name of the same file) until the new
// program has passed its probation, and comes back if it does not.

#include "platform/qt/InstallerLauncher.h"

#include "platform/FileWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvia::platform {
namespace {

namespace fs = std::filesystem;

Error errno_error(const std::string& what) {
    return Error{what + ": " + std::strerror(errno)};
}

std::string random_tail() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s.push_back(alphabet[pick(rd)]);
    }
    return s;
}

} // namespace

Status SystemInstallerLauncher::start_installer(const std::string&, const std::string&) {
    return make_error("installers are started only on Windows");
}

Status SystemInstallerLauncher::replace_program(const fs::path& staged, const fs::path& target,
                                                std::chrono::milliseconds answer_within,
                                                std::chrono::milliseconds confirm_within,
                                                std::function<bool()> quit_by_user) {
    const fs::path dir = target.parent_path();
    fs::path previous;
    for (;;) {
        previous = dir / ("." + target.filename().string() + ".previous-" + random_tail());
        if (::link(target.c_str(), previous.c_str()) == 0) {
            break;
        }
        if (errno != EEXIST) {
            return errno_error("the running program cannot be kept for a rollback");
        }
    }
    if (on_step) {
        on_step("linked");
    }
    if (::rename(staged.c_str(), target.c_str()) != 0) {
        Error e = errno_error("the new program cannot take the place of the running one");
        (void)::unlink(previous.c_str());
        return e;
    }
    (void)sync_folder(dir);
    if (on_step) {
        on_step("renamed");
    }
    std::lock_guard lock(mutex_);
    replaced_ =
        ReplacedProgram{target, previous, answer_within, confirm_within, std::move(quit_by_user)};
    return {};
}

std::optional<ReplacedProgram> SystemInstallerLauncher::replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

std::unique_ptr<SystemInstallerLauncher> make_installer_launcher() {
    return std::make_unique<SystemInstallerLauncher>();
}

} // namespace ruvia::platform
