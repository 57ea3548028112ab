#pragma once
// A Linux AppImage updating itself: the verified download, staged beside the running file
// and known to be an AppImage for this architecture, is given the running file's mode, noted
// in the data folder and handed to the platform's installer launcher, which puts it in its
// place and keeps the previous file while the new program is on probation (Probation.h).
// Staged files left beside the program by an update that was cut short are removed by the
// next cycle.

#include "core/Result.h"
#include "platform/Platform.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia::update {

struct AppImageUpdate {
    std::string version;
    std::string arch; ///< "x86_64", ...
    std::chrono::milliseconds answer_within{0};
    std::chrono::milliseconds confirm_within{0};
    /// Where the swap is noted (Probation.h); without one nothing is replaced.
    std::optional<std::filesystem::path> data_dir;
    /// Tests only: called at each step ("staged", "noted"), to kill the process there.
    std::function<void(const char* step)> on_step;
};

/// The running AppImage file, from appimage ($APPIMAGE, absolute), resolved.
Result<std::filesystem::path> running_appimage(const std::optional<std::string>& appimage);

/// staged: the verified download beside the running file (staged_name()); it is removed
/// unless it took the running file's place.
Status install_appimage(const AppImageUpdate& update, const std::filesystem::path& staged,
                        const std::optional<std::string>& appimage,
                        platform::InstallerLauncher* launcher);

/// ".<file name>.<version>.update-XXXXXX": the staged new program beside the running one.
std::string staged_name(const std::filesystem::path& target, std::string_view version,
                        std::string_view suffix);

/// Removes what an interrupted update left beside the running AppImage: staged files
/// (".<name>.<version>.update-XXXXXX"), only regular files with exactly such names; every
/// failure is ignored. Kept previous files are the start's recovery's (Probation.h).
void remove_interrupted_update_files(const std::optional<std::string>& appimage);

} // namespace ruvia::update
