#pragma once
// A Linux AppImage updating itself: the verified bytes, once they are known to be an AppImage
// for this architecture, are written beside the running file, flushed, given its mode and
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

/// appimage: $APPIMAGE, the running AppImage file (absolute).
Status install_appimage(const AppImageUpdate& update, std::string_view bytes,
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
