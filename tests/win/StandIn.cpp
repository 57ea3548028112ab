// A stand-in for the shell in the installer round trip. Every start records its arguments in
// %LOCALAPPDATA%\ruvia-standin\launch-v<version>.txt, one per line. Version 1, given the path of
// a newer installer in RUVIA_STANDIN_INSTALLER, runs the shell's real Windows install step on
// those bytes with its own arguments as the relaunch arguments.

#include "platform/qt/InstallerLauncher.h"
#include "platform/win/Win32.h"
#include "update/WindowsInstaller.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#ifndef STANDIN_VERSION
#error "STANDIN_VERSION must be defined"
#endif

namespace {

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> arguments() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> out;
    for (int i = 1; i < argc; ++i) {
        out.push_back(narrow(argv[i]));
    }
    LocalFree(argv);
    return out;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

} // namespace

int main() {
    const std::vector<std::string> args = arguments();
    const std::string dir = env("LOCALAPPDATA") + "\\ruvia-standin";
    CreateDirectoryA(dir.c_str(), nullptr);
    {
        std::ofstream log(dir + "\\launch-v" + std::to_string(STANDIN_VERSION) + ".txt",
                          std::ios::binary | std::ios::app);
        for (const auto& a : args) {
            log << a << "\n";
        }
        log << "--\n";
    }

    const std::string installer = env("RUVIA_STANDIN_INSTALLER");
    if (STANDIN_VERSION != 1 || installer.empty()) {
        return 0;
    }
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temp);
    // As a download leaves it: alone in a new update folder.
    auto update_dir = ruvia::update::create_update_dir(temp, "RUVIA", "0.4.0");
    if (!update_dir) {
        std::fprintf(stderr, "install failed: %s\n", update_dir.error().text.c_str());
        return 3;
    }
    const std::filesystem::path staged = *update_dir / "RUVIA-0.4.0-installer.download";
    std::error_code copied;
    std::filesystem::copy_file(installer, staged, copied);
    if (copied) {
        std::fprintf(stderr, "install failed: %s\n", copied.message().c_str());
        return 3;
    }
    ruvia::update::WindowsInstallRequest request;
    request.app_name = "RUVIA";
    request.version = "0.4.0";
    request.options.mode = ruvia::update::InstallMode::Passive;
    request.options.relaunch_args = args;
    if (!env("SYSTEMROOT").empty()) {
        request.system_root = env("SYSTEMROOT");
    }
    // The shell's own launcher of the platform layer.
    auto launcher = ruvia::platform::make_installer_launcher();
    ruvia::update::WindowsInstallSeams seams;
    seams.start = [&launcher](const std::string& program, const std::string& parameters) {
        return launcher->start_installer(program, parameters);
    };
    const ruvia::Status status = ruvia::update::install_on_windows(request, staged, seams);
    // Reaching this line means the installer did not start.
    std::fprintf(stderr, "install failed: %s\n", status.ok() ? "?" : status.error().text.c_str());
    return 3;
}
