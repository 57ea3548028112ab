#include "update/WindowsInstaller.h"

#include "platform/StagedFile.h"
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

namespace {

/// The installer to start, made from the staged download in its directory.
struct Prepared {
    std::filesystem::path installer;
    bool msi = false;
};

Result<Prepared> prepare(const WindowsInstallRequest& request, const std::filesystem::path& staged,
                         const WindowsInstallSeams& seams) {
    const std::filesystem::path dir = staged.parent_path();
    std::optional<InstallerKind> kind;
    {
        // Mapped, not read: an archive is unpacked from the disk's pages.
        auto mapped = platform::MappedFile::open(staged);
        if (!mapped)
            return mapped.error();
        const std::string_view bytes = mapped->view();
        kind = installer_kind(bytes);
        if (!kind)
            return make_error(kInvalidBinaryFormat);
        if (*kind != InstallerKind::Zip) {
            if (auto checked = check_windows_installer(bytes); !checked)
                return checked.error();
        } else {
            if (!seams.unpack)
                return make_error(kInvalidBinaryFormat);
            if (auto s = seams.unpack(bytes, dir); !s)
                return s.error();
        }
    }
    std::error_code ec;
    if (*kind == InstallerKind::Zip) {
        std::filesystem::remove(staged, ec);
        auto found = find_installer(dir);
        if (!found)
            return make_error(kBinaryNotFound);
        if (auto checked = check_windows_installer(read_head(*found)); !checked)
            return checked.error();
        return Prepared{*found, found->extension() == ".msi"};
    }
    const bool msi = *kind == InstallerKind::Msi;
    auto installer =
        dir / installer_file_name(request.app_name, request.version, msi ? ".msi" : ".exe");
    std::filesystem::rename(staged, installer, ec);
    if (ec)
        return make_error(ec.message());
    return Prepared{installer, msi};
}

} // namespace

Status install_on_windows(const WindowsInstallRequest& request, const std::filesystem::path& staged,
                          const WindowsInstallSeams& seams) {
    auto prepared = prepare(request, staged, seams);
    if (!prepared) {
        // Nothing of a refused update stays behind; the folder is the update's own.
        std::error_code ignored;
        std::filesystem::remove_all(staged.parent_path(), ignored);
        return prepared.error();
    }

    if (request.before_exit)
        request.before_exit();

    std::string program, parameters;
    if (prepared->msi) {
        program = msiexec_path(request.system_root);
        parameters = join_parameters(msi_parameters(utf8(prepared->installer), request.options));
    } else {
        program = utf8(prepared->installer);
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
