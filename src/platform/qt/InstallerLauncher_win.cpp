// Windows: the installer is started through the shell's "open" action; it replaces the
// program itself and starts it again.

#include "platform/ShellExecuteResult.h"
#include "platform/qt/InstallerLauncher.h"
#include "platform/win/Win32.h"

namespace ruvia::platform {

Status SystemInstallerLauncher::start_installer(const std::string& program,
                                                const std::string& parameters) {
    const long long result = win::shell_execute_open(program, parameters);
    if (result > 32) {
        return {};
    }
    return Error{shell_execute_error_text(static_cast<std::intptr_t>(result), [](int code) {
        return win::system_error_text(static_cast<unsigned long>(code));
    })};
}

Status SystemInstallerLauncher::replace_program(const std::filesystem::path&,
                                                const std::filesystem::path&,
                                                std::chrono::milliseconds,
                                                std::chrono::milliseconds, std::function<bool()>) {
    return make_error("on Windows the installer replaces the program");
}

std::optional<ReplacedProgram> SystemInstallerLauncher::replaced() const {
    std::lock_guard lock(mutex_);
    return replaced_;
}

std::unique_ptr<SystemInstallerLauncher> make_installer_launcher() {
    return std::make_unique<SystemInstallerLauncher>();
}

} // namespace ruvia::platform
