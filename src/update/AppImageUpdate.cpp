#include "update/AppImageUpdate.h"

#include "platform/FileWrite.h"
#include "platform/StagedFile.h"
#include "update/InstallerFiles.h"
#include "update/PackageCheck.h"
#include "update/Probation.h"
#include "update/SemVer.h"

#include <algorithm>
#include <system_error>

namespace ruvia::update {

namespace fs = std::filesystem;

Result<fs::path> running_appimage(const std::optional<std::string>& appimage) {
    if (!appimage || appimage->empty())
        return make_error("the running AppImage file is not known (APPIMAGE is not set)");
    const fs::path given(*appimage);
    if (!given.is_absolute())
        return make_error("the running AppImage path is not absolute: " + *appimage);
    std::error_code ec;
    fs::path target = fs::canonical(given, ec);
    if (ec)
        return make_error(ec.message());
    if (!fs::is_regular_file(target, ec))
        return make_error("the running AppImage is not a regular file");
    return target;
}

namespace {

bool is_suffix(std::string_view s) {
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// A staged file an update of target leaves behind: ".<name>.<anything>.update-XXXXXX".
bool is_leftover(std::string_view name, const std::string& target_name) {
    const std::string head = "." + target_name + ".";
    if (name.size() <= head.size() || name.substr(0, head.size()) != head)
        return false;
    const std::string_view rest = name.substr(head.size());
    constexpr std::string_view mark = ".update-";
    const auto at = rest.rfind(mark);
    return at != std::string_view::npos && at > 0 && is_suffix(rest.substr(at + mark.size()));
}

} // namespace

std::string staged_name(const fs::path& target, std::string_view version, std::string_view suffix) {
    return "." + target.filename().string() + "." + std::string(version) + ".update-" +
           std::string(suffix);
}

namespace {

// A signed file of another kind must not replace the program.
Status check_staged_kind(const fs::path& staged, std::string_view arch) {
    auto mapped = platform::MappedFile::open(staged);
    if (!mapped)
        return mapped.error();
    return check_appimage(mapped->view(), arch);
}

Status replace_with_staged(const AppImageUpdate& update, const fs::path& staged,
                           const std::optional<std::string>& appimage,
                           platform::InstallerLauncher* launcher) {
    auto target = running_appimage(appimage);
    if (!target)
        return target.error();
    if (auto kind = check_staged_kind(staged, update.arch); !kind)
        return kind;
    if (!launcher)
        return make_error("the program cannot be replaced on this system");
    // Without the note, a new program that fails would not be remembered, and would come back.
    auto version = SemVer::parse(update.version);
    if (!update.data_dir || !version)
        return make_error("the update cannot be tried here: the data folder is not known");
    std::error_code ec;
    const auto mode = fs::status(*target, ec).permissions();
    if (ec)
        return make_error(ec.message());
    // The bytes are on disk already (the download flushed them); the folder's entry follows
    // before the rename makes the file the program.
    fs::permissions(staged, mode, fs::perm_options::replace, ec);
    Status replaced =
        ec ? Status(make_error(ec.message())) : platform::sync_folder(target->parent_path());
    if (update.on_step)
        update.on_step("staged");
    if (replaced)
        replaced = note_swap(*update.data_dir, *version);
    if (update.on_step)
        update.on_step("noted");
    if (replaced)
        replaced =
            launcher->replace_program(staged, *target, update.answer_within, update.confirm_within,
                                      [program = *target, dir = *update.data_dir] {
                                          return passed_by_user_quit(program, dir);
                                      });
    return replaced;
}

} // namespace

Status install_appimage(const AppImageUpdate& update, const fs::path& staged,
                        const std::optional<std::string>& appimage,
                        platform::InstallerLauncher* launcher) {
    Status replaced = replace_with_staged(update, staged, appimage, launcher);
    if (!replaced) {
        std::error_code ignored;
        fs::remove(staged, ignored);
    }
    return replaced;
}

void remove_interrupted_update_files(const std::optional<std::string>& appimage) {
    auto target = running_appimage(appimage);
    if (!target)
        return;
    const std::string name = target->filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(target->parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() != fs::file_type::regular)
            continue;
        if (is_leftover(it->path().filename().string(), name))
            fs::remove(it->path(), ignored);
    }
}

} // namespace ruvia::update
