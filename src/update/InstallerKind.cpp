#include "update/InstallerKind.h"

namespace ruvia::update {

std::optional<InstallerKind> installer_kind(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 2)
        return std::nullopt;
    if (at(0) == 0x50) {
        if (b.size() >= 4 && at(1) == 0x4B &&
            ((at(2) == 0x03 && at(3) == 0x04) || (at(2) == 0x05 && at(3) == 0x06) ||
             (at(2) == 0x07 && at(3) == 0x08)))
            return InstallerKind::Zip;
        if (b.size() >= 8 && b.substr(0, 8) == std::string_view("PK00PK\x03\x04", 8))
            return InstallerKind::Zip;
    }
    if (at(0) == 0x4D && at(1) == 0x5A)
        return InstallerKind::Nsis;
    static constexpr unsigned char msi[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (b.size() >= 8) {
        bool same = true;
        for (std::size_t i = 0; i < 8; ++i)
            same = same && at(i) == msi[i];
        if (same)
            return InstallerKind::Msi;
    }
    return std::nullopt;
}

} // namespace ruvia::update
