#include "update/AppImageUpdate.h"

#include "platform/FileWrite.h"
#include "update/InstallerFiles.h"
#include "update/PackageCheck.h"
#include "update/Probation.h"
#include "update/SemVer.h"

#include <algorithm>
#include <system_error>

namespace ruvia::update {
namespace {

namespace fs = std::filesystem;

Result<fs::path> running_file(const std::optional<std::string>& appimage) {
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

Status install_appimage(const AppImageUpdate& update, std::string_view bytes,
                        const std::optional<std::string>& appimage,
                        platform::InstallerLauncher* launcher) {
    auto target = running_file(appimage);
    if (!target)
        return target.error();
    // Before anything is written: a signed file of another kind must not replace the program.
    if (auto kind = check_appimage(bytes, update.arch); !kind)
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

    // Beside the running file, so that the rename stays on one file system.
    const fs::path dir = target->parent_path();
    fs::path staged;
    Status written = make_error("no free name for the staged update");
    for (int attempt = 0; attempt < 100; ++attempt) {
        staged = dir / staged_name(*target, update.version, random_suffix());
        written = write_new_file(staged, bytes);
        if (written || fs::symlink_status(staged, ec).type() == fs::file_type::not_found)
            break;
    }
    if (!written)
        return written;
    // The bytes are on disk already (write_new_file flushes them); the folder's entry follows
    // before the rename makes the file the program.
    fs::permissions(staged, mode, fs::perm_options::replace, ec);
    Status replaced = ec ? Status(make_error(ec.message())) : platform::sync_folder(dir);
    if (update.on_step)
        update.on_step("staged");
    if (replaced)
        replaced = note_swap(*update.data_dir, *version);
    if (update.on_step)
        update.on_step("noted");
    if (replaced)
        replaced =
            launcher->replace_program(staged, *target, update.answer_within, update.confirm_within);
    if (!replaced) {
        std::error_code ignored;
        fs::remove(staged, ignored);
    }
    return replaced;
}

void remove_interrupted_update_files(const std::optional<std::string>& appimage) {
    auto target = running_file(appimage);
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
