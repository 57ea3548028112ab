// The old program's side of an AppImage update, killed at one step: it stages the new
// program beside <program> (as its download does), notes the swap in <data-dir>, swaps, and starts
// the new program on probation (which never answers here), and ends itself with SIGKILL when it
// reaches <step> ("staged", "noted", "linked", "renamed"; "waiting": it prints the word and
// waits for the test to kill it).
//   update_swap_child <program> <new-file> <data-dir> <step>

#include "platform/qt/InstallerLauncher.h"
#include "update/AppImageUpdate.h"
#include "update/InstallerFiles.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: update_swap_child <program> <new-file> <data-dir> <step>\n";
        return 2;
    }
    const std::string step = argv[4];
    const std::filesystem::path program(argv[1]);
    const auto staged =
        program.parent_path() /
        ruvia::update::staged_name(program, "0.4.0", ruvia::update::random_suffix());
    std::error_code copied;
    std::filesystem::copy_file(argv[2], staged, copied);
    if (copied) {
        std::cerr << copied.message() << "\n";
        return 1;
    }
    const auto kill_at = [&step](const char* reached) {
        if (step == reached)
            std::raise(SIGKILL);
    };
    ruvia::platform::SystemInstallerLauncher launcher;
    launcher.on_step = kill_at;
    ruvia::update::AppImageUpdate update;
    update.version = "0.4.0";
    update.arch = "x86_64";
    update.answer_within = std::chrono::seconds(20);
    update.confirm_within = std::chrono::seconds(20);
    update.data_dir = std::filesystem::path(argv[3]);
    update.on_step = kill_at;
    const auto installed =
        ruvia::update::install_appimage(update, staged, std::string(argv[1]), &launcher);
    if (!installed) {
        std::cerr << installed.error().text << "\n";
        return 1;
    }
    std::cout << "waiting" << std::endl;
    // The new program is asked to sleep for a while and never claims an instance.
    (void)ruvia::platform::start_again(argv[1], {"3"}, launcher.replaced(), [] { return false; });
    return 0;
}
