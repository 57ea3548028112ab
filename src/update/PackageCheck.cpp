#include "update/PackageCheck.h"

#include <cstdint>
#include <string>

namespace ruvia::update {
namespace {

std::uint32_t le(std::string_view b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

struct ElfMachine {
    std::string_view arch;
    unsigned char elf_class; // 1: 32-bit, 2: 64-bit
    std::uint32_t machine;
};
constexpr ElfMachine kMachines[] = {
    {"x86_64", 2, 62}, {"aarch64", 2, 183}, {"x86", 1, 3}, {"arm", 1, 40}};

// NSIS's first header: flags, the signature word 0xDEADBEEF and "NullsoftInst", on a 512-byte
// boundary after the executable stub.
constexpr std::string_view kNsisMark("\xEF\xBE\xAD\xDE"
                                     "NullsoftInst",
                                     16);

bool has_nsis_header(std::string_view b) {
    for (std::size_t at = 512; at + 4 + kNsisMark.size() <= b.size(); at += 512)
        if (b.compare(at + 4, kNsisMark.size(), kNsisMark) == 0)
            return true;
    return false;
}

} // namespace

Status check_appimage(std::string_view b, std::string_view arch) {
    const std::string expected = "the update is not an AppImage for " + std::string(arch);
    const ElfMachine* want = nullptr;
    for (const auto& m : kMachines)
        if (m.arch == arch)
            want = &m;
    if (!want || b.size() < 64 ||
        b.compare(0, 4,
                  "\x7F"
                  "ELF") != 0)
        return make_error(expected);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    const std::uint32_t type = le(b, 16, 2);
    if (byte(4) != want->elf_class || byte(5) != 1 || (type != 2 && type != 3) ||
        le(b, 18, 2) != want->machine)
        return make_error(expected);
    if (b[8] != 'A' || b[9] != 'I' || (byte(10) != 1 && byte(10) != 2))
        return make_error(expected);
    return {};
}

Status check_windows_installer(std::string_view b) {
    static constexpr std::string_view msi("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (b.size() >= 8 && b.substr(0, 8) == msi)
        return {};
    if (b.size() >= 0x40 && b[0] == 'M' && b[1] == 'Z') {
        const std::uint32_t pe = le(b, 0x3C, 4);
        if (pe >= 0x40 && pe <= b.size() - 4 &&
            b.compare(pe, 4, std::string_view("PE\0\0", 4)) == 0 && has_nsis_header(b))
            return {};
    }
    return make_error("the update is not an NSIS installer or an MSI package for Windows");
}

} // namespace ruvia::update
