#pragma once
// A Linux AppImage updating itself: the verified download, staged beside the running file
// and known to be an AppImage for this architecture, is given the running file's mode and
// handed to the platform's installer launcher, which puts them in its place and keeps the
// previous file until the new program answers. Files left beside the program by an update
// that was cut short are removed by the next cycle.

#include "core/Result.h"
#include "platform/Platform.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ruvia::update {

struct AppImageUpdate {
    std::string version;
    std::string arch; ///< "x86_64", ...
    std::chrono::milliseconds answer_within{0};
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
/// (".<name>.<version>.update-XXXXXX") and kept previous files (".<name>.previous-XXXXXX").
/// Only regular files with exactly these names; every failure is ignored.
void remove_interrupted_update_files(const std::optional<std::string>& appimage);

} // namespace ruvia::update
