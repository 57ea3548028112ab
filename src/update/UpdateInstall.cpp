// Installing a verified release: the Windows installer, or the AppImage swap (AppImageUpdate);
// any other Linux package is left to the system's package manager.
#include "update/Updater.h"

#include "update/AppImageUpdate.h"
#include "update/InstallerFiles.h"
#include "update/ZipArchive.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace ruvia::update {
namespace {

std::optional<std::string> environment(const char* name) {
    if (const char* v = std::getenv(name))
        return std::string(v);
    return std::nullopt;
}

} // namespace

bool can_install_itself(const UpdateOffer& offer) {
    return offer.os_name == "windows" || offer.package_kind == PackageKind::AppImage;
}

InstallEnvironment default_install_environment(const std::filesystem::path& temp_root,
                                               platform::InstallerLauncher& launcher) {
    InstallEnvironment env;
    env.temp_root = temp_root;
    env.system_root = environment("SYSTEMROOT");
    env.appimage = running_appimage();
    env.launcher = &launcher;
    env.windows.start = [&launcher](const std::string& program, const std::string& parameters) {
        return launcher.start_installer(program, parameters);
    };
    env.windows.unpack = [](std::string_view zip, const std::filesystem::path& dir) {
        return unpack_zip(zip, dir);
    };
    return env;
}

Result<std::filesystem::path> staging_file(const UpdateOffer& offer,
                                           const InstallEnvironment& env) {
    if (offer.os_name == "windows") {
        auto dir = create_update_dir(env.temp_root, offer.app_name, offer.version,
                                     env.windows.suffix ? env.windows.suffix : random_suffix);
        if (!dir)
            return dir.error();
        return *dir / (installer_file_name(offer.app_name, offer.version, "") + ".download");
    }
    if (offer.package_kind == PackageKind::AppImage) {
        // Beside the running file, so that the rename stays on one file system.
        auto target = running_appimage(env.appimage);
        if (!target)
            return target.error();
        return target->parent_path() / staged_name(*target, offer.version, random_suffix());
    }
    return make_error(kPackageManagerText);
}

Status install(const UpdateOffer& offer, const StagedDownload& staged,
               const InstallEnvironment& env) {
    if (offer.os_name == "windows") {
        WindowsInstallRequest request;
        request.app_name = offer.app_name;
        request.version = offer.version;
        request.options = InstallerOptions{offer.install_mode, offer.installer_args,
                                           offer.arguments, offer.restart_after_install};
        request.system_root = env.system_root;
        request.before_exit = offer.before_exit;
        return install_on_windows(request, staged.file, env.windows);
    }
    if (offer.package_kind == PackageKind::AppImage) {
        AppImageUpdate update;
        update.version = offer.version;
        update.arch = offer.arch_name;
        update.answer_within = offer.relaunch_answer_within;
        update.confirm_within = offer.probation_within;
        update.data_dir = env.data_dir;
        return install_appimage(update, staged.file, env.appimage, env.launcher);
    }
    return make_error(kPackageManagerText);
}

namespace {

/// What staging left: the Windows update folder, or the staged file beside the AppImage.
void discard_staging(const UpdateOffer& offer, const std::filesystem::path& file) {
    std::error_code ignored;
    if (offer.os_name == "windows")
        std::filesystem::remove_all(file.parent_path(), ignored);
    else
        std::filesystem::remove(file, ignored);
}

Status stage_verify_install(const UpdateOffer& offer, platform::Http& http,
                            const ChunkCallback& on_chunk, const CompletionCallback& on_complete,
                            const InstallEnvironment& env) {
    auto file = staging_file(offer, env);
    if (!file)
        return file.error();
    auto staged = download(offer, http, *file, on_chunk, on_complete);
    Status verified = staged ? verify(offer, *staged) : Status(staged.error());
    if (!verified) {
        discard_staging(offer, *file);
        return verified;
    }
    return install(offer, *staged, env);
}

} // namespace

Status download_and_install(const UpdateOffer& offer, platform::Http& http,
                            const ChunkCallback& on_chunk, const CompletionCallback& on_complete,
                            const InstallEnvironment& env) {
    // A package-managed Linux copy cannot install the release: do not fetch it at all.
    if (!can_install_itself(offer))
        return make_error(kPackageManagerText);
    try {
        return stage_verify_install(offer, http, on_chunk, on_complete, env);
    } catch (const std::bad_alloc&) {
        return make_error("not enough memory to install the update");
    } catch (const std::exception& e) {
        return make_error(std::string("the update could not be installed: ") + e.what());
    }
}

} // namespace ruvia::update
