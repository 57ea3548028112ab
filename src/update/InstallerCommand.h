#pragma once
// Command lines that make an NSIS installer or an MSI package update the installed copy in
// place and start the shell again. Standard library only (used by the Windows cross build).

#include "config/UpdaterSettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvia::update {

using InstallMode = config::InstallMode;

/// "basicUi", "quiet", "passive"; none for any other text.
std::optional<InstallMode> parse_install_mode(std::string_view text);

/// One relaunch argument quoted after the Windows C runtime's command-line rules.
std::string escape_nsis_argument(std::string_view arg);
/// One relaunch argument for use inside the double-quoted LAUNCHAPPARGS value.
std::string escape_msi_argument(std::string_view arg);

struct InstallerOptions {
    InstallMode mode = InstallMode::Passive;
    std::vector<std::string> installer_args; ///< passed on unchanged and unquoted
    std::vector<std::string> relaunch_args;  ///< the shell's own arguments, without the program
    bool restart_after_install = true;
};

/// The NSIS parameter list, in order.
std::vector<std::string> nsis_parameters(const InstallerOptions& options);
/// The msiexec parameter list for the package at msi_path, in order.
std::vector<std::string> msi_parameters(const std::string& msi_path,
                                        const InstallerOptions& options);
/// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" without SYSTEMROOT.
std::string msiexec_path(const std::optional<std::string>& system_root);
/// The parameters joined with single spaces.
std::string join_parameters(const std::vector<std::string>& parameters);

} // namespace ruvia::update
