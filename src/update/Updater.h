#pragma once
// The updater component: built once per update cycle from the settings, it asks the update
// server for the release manifest (check), and downloads, verifies and installs an offered
// release. Network work goes through platform::Http; nothing here touches a window.

#include "core/Result.h"
#include "platform/Platform.h"
#include "update/InstallerCommand.h"
#include "update/Minisign.h"
#include "update/PackageKind.h"
#include "update/ReleaseManifest.h"
#include "update/SemVer.h"
#include "update/UpdaterSettings.h"
#include "update/WindowsInstaller.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ruvia/BuildConfig.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvia::update {

/// Decides whether a release is offered: (running version, release version) → offered.
using VersionRule = std::function<bool(const SemVer& current, const SemVer& release)>;
bool newer_version_rule(const SemVer& current, const SemVer& release);
bool different_version_rule(const SemVer& current, const SemVer& release);

using Headers = std::vector<std::pair<std::string, std::string>>;

/// Bounds of one transfer (zero: none): the body's size, the longest time without a byte, the
/// whole transfer's time, and the rate rule: fewer than min_window_bytes in the last
/// rate_window (once the body has run that long) end it.
struct TransferLimits {
    std::uint64_t max_bytes = 0;
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds total{0};
    std::uint64_t min_window_bytes = 0;
    std::chrono::milliseconds rate_window{0};
};
/// The build's bounds: the manifest's times; the installer's size, stall and rate rule (a slow
/// link may take as long as it needs, a trickle is given up).
TransferLimits manifest_transfer_limits();
TransferLimits installer_transfer_limits();
/// How long a replaced AppImage has to start and answer before the previous one comes back.
std::chrono::milliseconds relaunch_answer_time();
/// How long its whole probation may take: its first update check comes a minute after its
/// start, and a minute more is left for a slow start.
inline std::chrono::milliseconds probation_time() {
    return relaunch_answer_time() + std::chrono::minutes(2);
}

/// What a cycle hands to build() besides the settings.
struct BuildInputs {
    SemVer current_version;
    std::vector<std::string> arguments; ///< without the program path
    std::function<void()> before_exit;
    Result<std::filesystem::path> executable_path = make_error("unknown executable path");
    std::string app_name;
    /// Overrides, unset in the shell.
    std::optional<std::string> custom_target;
    Headers extra_headers;
    VersionRule version_rule;
    /// Facts of the build; tests change them.
    std::string os_name = std::string(build_os_name());
    std::string arch_name = std::string(build_arch_name());
    std::optional<PackageKind> package_kind = running_package_kind();
};

struct Updater {
    std::vector<std::string> endpoints;
    std::string pubkey;
    SemVer current_version;
    std::string os_name;
    std::string arch_name;
    std::optional<PackageKind> package_kind;
    std::string app_name;
    std::filesystem::path executable_path;
    std::filesystem::path executable_dir;
    std::vector<std::string> arguments;
    std::function<void()> before_exit;
    VersionRule version_rule;
    bool restart_after_install = true;
    std::optional<std::string> custom_target;
    Headers extra_headers;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    bool require_signed_version = false;
    std::string next_pubkey; ///< empty when none
    /// dangerousInsecureTransportProtocol: installer URLs other than https are accepted too.
    bool insecure_transport = false;
    /// The highest version this computer has run or installed: an offer at or below it is
    /// refused, however it is signed. None: not consulted.
    std::optional<SemVer> highest_version;
    /// The build's bounds; tests shorten them.
    TransferLimits manifest_limits = manifest_transfer_limits();
    TransferLimits installer_limits = installer_transfer_limits();
    std::chrono::milliseconds relaunch_answer_within = relaunch_answer_time();
    std::chrono::milliseconds probation_within = probation_time();
    /// An offer signed longer ago than this is refused (zero: no limit); the build setting.
    std::chrono::seconds max_offer_age{build::update_max_offer_age_days * 86400LL};
    /// Versions whose new program failed its probation on this computer: never offered again.
    std::vector<SemVer> failed_versions;
};

struct UpdateOffer {
    std::string version; ///< canonical text, no leading "v"
    std::string current_version;
    std::optional<std::string> pub_date;
    std::optional<std::string> notes;
    std::string download_url;
    std::string signature;
    std::string manifest_json;
    /// Carried for download and install.
    Headers extra_headers;
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
    InstallMode install_mode = InstallMode::Passive;
    std::vector<std::string> installer_args;
    std::string app_name;
    std::vector<std::string> arguments;
    std::function<void()> before_exit;
    bool restart_after_install = true;
    std::string pubkey;
    std::string next_pubkey; ///< empty when none
    bool require_signed_version = false;
    std::string os_name;
    std::string arch_name = std::string(build_arch_name());
    std::optional<PackageKind> package_kind;
    std::filesystem::path executable_path;
    TransferLimits installer_limits = installer_transfer_limits();
    std::chrono::milliseconds relaunch_answer_within = relaunch_answer_time();
    std::chrono::milliseconds probation_within = probation_time();
};

/// "ruvia-desktop/<version>".
std::string user_agent();

Result<Updater> build_updater(const UpdaterSettings& settings, BuildInputs inputs);

/// The keys tried in order: custom target alone, else "<os>-<arch>-<kind>" (with a package
/// kind) and "<os>-<arch>".
std::vector<std::string> candidate_keys(const Updater& updater);

/// No update (nullopt), an offer, or the error. The manifest body is read up to
/// kMaxManifestBytes; the installer URL must be https like the endpoints.
Result<std::optional<UpdateOffer>> check(const Updater& updater, platform::Http& http);

/// The installer as downloaded: a file of its own on disk, flushed, and the BLAKE2b-512 digest
/// of its bytes, computed as they arrived.
struct StagedDownload {
    std::filesystem::path file;
    std::uint64_t size = 0;
    Blake2b512 blake2b{};
};

/// The installer signature check of an offer, with its current or its next release key: a
/// prehashed signature against the digest, a legacy one against the staged file.
Status verify(const UpdateOffer& offer, const StagedDownload& staged);

using ChunkCallback =
    std::function<void(std::size_t chunk_bytes, std::optional<std::uint64_t> total)>;
using CompletionCallback = std::function<void()>;

/// Content-Length as the total: visible ASCII, an unsigned 64-bit decimal, one leading "+".
std::optional<std::uint64_t> parse_content_length(std::string_view value);

/// The installer, written into file (created new) as it arrives and hashed on the way, within
/// the offer's installer limits: a Content-Length above the size limit is refused before
/// anything is written, a body that grows past it as it arrives, and a stalled transfer or a
/// trickle ends at its bounds. On failure the file is gone again.
Result<StagedDownload> download(const UpdateOffer& offer, platform::Http& http,
                                const std::filesystem::path& file, const ChunkCallback& on_chunk,
                                const CompletionCallback& on_complete);

/// Where and how install() does its work; the defaults are the real ones.
struct InstallEnvironment {
    std::filesystem::path temp_root;
    std::optional<std::string> system_root; ///< Windows: SYSTEMROOT
    std::optional<std::string> appimage;    ///< Linux: $APPIMAGE, the running AppImage file
    WindowsInstallSeams windows;
    /// Linux: puts the staged AppImage in place (the platform's installer launcher).
    platform::InstallerLauncher* launcher = nullptr;
    /// Linux: the application data folder, where the swap is noted for its probation.
    std::optional<std::filesystem::path> data_dir;
};

/// The real environment: temp_root from paths, SYSTEMROOT/APPIMAGE from the environment, the
/// platform's installer launcher and libzip.
InstallEnvironment default_install_environment(const std::filesystem::path& temp_root,
                                               platform::InstallerLauncher& launcher);

/// Where download_and_install() stages the installer while it arrives: on Windows in a new
/// update folder in the temporary directory, on Linux a hidden file beside the running AppImage
/// (on the file system of the rename that follows).
Result<std::filesystem::path> staging_file(const UpdateOffer& offer, const InstallEnvironment& env);

/// Windows: the installer is started and the process ends. Linux: a verified AppImage of this
/// architecture takes the running file's place (keeping its mode) through the launcher and
/// this returns success, so that the caller restarts; any other Linux package fails, since its
/// updates come from the package manager. A refusal before the start removes what was staged.
Status install(const UpdateOffer& offer, const StagedDownload& staged,
               const InstallEnvironment& env);

/// Stage, download, verify, install; the first error ends it, and a download or signature that
/// fails leaves nothing behind. Nothing thrown on the way (memory running out) leaves it: it
/// becomes the error.
Status download_and_install(const UpdateOffer& offer, platform::Http& http,
                            const ChunkCallback& on_chunk, const CompletionCallback& on_complete,
                            const InstallEnvironment& env);

/// Whether this build can install an offer itself: Windows, or a Linux AppImage. Other Linux
/// packages are updated by the system's package manager.
bool can_install_itself(const UpdateOffer& offer);

inline constexpr const char* kPackageManagerText =
    "this copy of RUVIA is updated through the system's package manager, not by itself";

} // namespace ruvia::update
