#include "shell/FirstRun.h"

#include <filesystem>
#include <fstream>

namespace ruvia::shell {

void enable_autostart_on_first_run(platform::App& app) {
    const auto dir = app.paths().app_data_dir();
    if (!dir)
        return;
    const std::filesystem::path marker = *dir / first_run_marker;
    std::error_code ec;
    // A marker of any kind counts, a directory of that name too; an unreadable one counts as
    // absent, which at worst enables once more.
    if (std::filesystem::exists(std::filesystem::symlink_status(marker, ec)))
        return;

    (void)app.autostart().enable();
    std::filesystem::create_directories(*dir, ec);
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    if (out)
        out << '1';
}

} // namespace ruvia::shell
