#include "update/PackageKind.h"

#include <cstddef>
#include <cstdlib>

// GCC and Clang keep a used object even when nothing in the program reads it; other
// compilers keep every defined object of a linked unit anyway.
#if defined(__GNUC__)
#define RUVIA_KEEP_OBJECT [[gnu::used]]
#else
#define RUVIA_KEEP_OBJECT
#endif

namespace ruvia::update {
namespace {

constexpr std::size_t kPrefixLength = 19; // "RUVIA-PACKAGE-KIND:"
constexpr std::size_t kSlotLength = 16;

} // namespace

// Volatile and externally visible so that the compiler neither folds the slot into a constant
// nor drops it: the packaging step edits these bytes in the finished executable.
extern volatile const char ruvia_package_kind_marker[kPrefixLength + kSlotLength + 1];
RUVIA_KEEP_OBJECT volatile const char ruvia_package_kind_marker[kPrefixLength + kSlotLength + 1] =
    "RUVIA-PACKAGE-KIND:\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0";

std::string_view package_kind_name(PackageKind kind) {
    switch (kind) {
    case PackageKind::AppImage:
        return "appimage";
    case PackageKind::Deb:
        return "deb";
    case PackageKind::Rpm:
        return "rpm";
    case PackageKind::Msi:
        return "msi";
    case PackageKind::Nsis:
        return "nsis";
    }
    return "";
}

std::optional<PackageKind> parse_package_kind(std::string_view name) {
    for (auto k : {PackageKind::AppImage, PackageKind::Deb, PackageKind::Rpm, PackageKind::Msi,
                   PackageKind::Nsis})
        if (package_kind_name(k) == name)
            return k;
    return std::nullopt;
}

std::optional<PackageKind> running_package_kind() {
    std::string code;
    for (std::size_t i = 0; i < kSlotLength; ++i) {
        char c = ruvia_package_kind_marker[kPrefixLength + i];
        if (c == '\0')
            break;
        code.push_back(c);
    }
    return parse_package_kind(code);
}

std::optional<std::string> believed_appimage(std::optional<PackageKind> kind,
                                             const char* appimage) {
    if (kind != PackageKind::AppImage || appimage == nullptr || *appimage == '\0')
        return std::nullopt;
    return std::string(appimage);
}

std::optional<std::string> running_appimage() {
    return believed_appimage(running_package_kind(), std::getenv("APPIMAGE"));
}

std::string_view build_os_name() {
#ifdef _WIN32
    return "windows";
#else
    return "linux";
#endif
}

std::string_view build_arch_name() {
    return "x86_64";
}

} // namespace ruvia::update
