#pragma once
// Installing a verified update on Windows: recognise the installer staged in its own fresh
// temporary directory, give it its name there (or unpack the archive that holds it), run the
// before-exit hook, start it through the Windows shell and end the process. The Windows
// platform layer plugs in the real ShellExecuteW call and the archive reader.

#include "core/Result.h"
#include "update/InstallerCommand.h"
#include "update/InstallerFiles.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia::update {

/// Starts program with the parameters (UTF-8) like ShellExecuteW(nullptr, L"open", program,
/// parameters, nullptr, SW_SHOW). Success means the installer started (a result above 32);
/// otherwise the error carries shell_execute_error_text() of the result.
using StartInstaller =
    std::function<Status(const std::string& program, const std::string& parameters)>;
/// Unpacks a ZIP archive into dir, writing nothing outside it.
using UnpackArchive = std::function<Status(std::string_view zip, const std::filesystem::path& dir)>;

struct WindowsInstallRequest {
    std::string app_name;
    std::string version; ///< the offer's canonical version text
    InstallerOptions options;
    std::optional<std::string> system_root; ///< SYSTEMROOT, read by the caller
    std::function<void()> before_exit;      ///< may be empty
};

struct WindowsInstallSeams {
    StartInstaller start;
    UnpackArchive unpack;
    /// Ends the process at once (std::_Exit by default). Tests return from it.
    std::function<void(int status)> exit_process;
    RandomSuffix suffix = random_suffix;
};

/// The first file of dir, in listing order, whose extension is exactly ".exe" or ".msi".
std::optional<std::filesystem::path> find_installer(const std::filesystem::path& dir);

/// staged: the verified download, alone in a new update directory (create_update_dir). On
/// success the process has ended (with a test exit seam, the call returns success); a refusal
/// before the start removes the directory.
Status install_on_windows(const WindowsInstallRequest& request, const std::filesystem::path& staged,
                          const WindowsInstallSeams& seams);

inline constexpr const char* kBinaryNotFound =
    "binary for the current target not found in the archive";

} // namespace ruvia::update
