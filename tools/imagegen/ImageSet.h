#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ruvia::imagegen {

/// A generated file: its path relative to the repository root (forward slashes) and its bytes.
struct GeneratedFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

/// Every image the repository carries, in a fixed order:
/// local/ruvia-mark.png (168 px), local/icon.png (192 px), icons/32x32.png, icons/128x128.png,
/// icons/128x128@2x.png (256 px), icons/icon.ico (16, 24, 32, 48, 64, 256 px, PNG entries),
/// icons/icon.icns (icp4 16, icp5 32, icp6 64, ic07 128, ic08 256, ic09 512 px, PNG entries) and
/// src/config/unread-badge.png (32 px), then packaging/linux/icons/<n>x<n>.png for the hicolor
/// sizes 16, 22, 24, 32, 48, 64, 128 and 256.
std::vector<GeneratedFile> generate_images();

/// Writes generate_images() below `root`, creating folders as needed. Returns false (after
/// printing the path) if a file cannot be written.
bool write_images(const std::filesystem::path& root);

} // namespace ruvia::imagegen
