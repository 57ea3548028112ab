#include "update/InstallerFiles.h"

#include <random>
#include <system_error>

namespace ruvia::update {

std::string random_suffix() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof(alphabet)) - 2);
    std::string s;
    for (int i = 0; i < 6; ++i)
        s.push_back(alphabet[pick(rd)]);
    return s;
}

Result<std::filesystem::path> create_update_dir(const std::filesystem::path& parent,
                                                std::string_view app_name, std::string_view version,
                                                const RandomSuffix& suffix) {
    const std::string stem = std::string(app_name) + "-" + std::string(version) + "-updater-";
    // A collision is rare; the bound only stops a broken random source from spinning.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto dir = parent / (stem + suffix());
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec))
            return dir;
        if (ec)
            return make_error(ec.message());
    }
    return make_error(std::make_error_code(std::errc::file_exists).message());
}

std::string installer_file_name(std::string_view app_name, std::string_view version,
                                std::string_view extension) {
    return std::string(app_name) + "-" + std::string(version) + "-installer" +
           std::string(extension);
}

} // namespace ruvia::update
