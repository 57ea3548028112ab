#include "update/WindowsInstaller.h"

#include "update/InstallerKind.h"
#include "update/PackageCheck.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace ruvia::update {
namespace {

std::string utf8(const std::filesystem::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The head of an unpacked installer, enough for its headers (NSIS's follows the stub).
constexpr std::size_t kInstallerHeadBytes = std::size_t{16} << 20;

std::string read_head(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(kInstallerHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

} // namespace

std::optional<std::filesystem::path> find_installer(const std::filesystem::path& dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        auto ext = it->path().extension().u8string();
        if (ext == u8".exe" || ext == u8".msi")
            return it->path();
    }
    return std::nullopt;
}

Status install_on_windows(const WindowsInstallRequest& request, std::string_view bytes,
                          const WindowsInstallSeams& seams) {
    auto kind = installer_kind(bytes);
    if (!kind)
        return make_error(kInvalidBinaryFormat);
    // A file that merely starts like an installer is refused before anything is written.
    if (*kind != InstallerKind::Zip) {
        if (auto checked = check_windows_installer(bytes); !checked)
            return checked;
    }

    auto dir =
        create_update_dir(request.temp_root, request.app_name, request.version, seams.suffix);
    if (!dir)
        return dir.error();

    std::filesystem::path installer;
    bool msi = false;
    if (*kind == InstallerKind::Zip) {
        if (!seams.unpack)
            return make_error(kInvalidBinaryFormat);
        if (auto s = seams.unpack(bytes, *dir); !s)
            return s;
        auto found = find_installer(*dir);
        if (!found)
            return make_error(kBinaryNotFound);
        if (auto checked = check_windows_installer(read_head(*found)); !checked)
            return checked;
        installer = *found;
        msi = found->extension() == ".msi";
    } else {
        msi = *kind == InstallerKind::Msi;
        installer =
            *dir / installer_file_name(request.app_name, request.version, msi ? ".msi" : ".exe");
        if (auto s = write_new_file(installer, bytes); !s)
            return s;
    }

    if (request.before_exit)
        request.before_exit();

    std::string program, parameters;
    if (msi) {
        program = msiexec_path(request.system_root);
        parameters = join_parameters(msi_parameters(utf8(installer), request.options));
    } else {
        program = utf8(installer);
        parameters = join_parameters(nsis_parameters(request.options));
    }
    if (!seams.start)
        return make_error("the installer cannot be started on this system");
    if (auto s = seams.start(program, parameters); !s)
        return s;
    if (seams.exit_process)
        seams.exit_process(0);
    else
        std::_Exit(0);
    return {};
}

} // namespace ruvia::update
