#include "platform/qt/Facilities.h"
#include "platform/win/Win32.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace ruvia::platform {
namespace {

// A char8_t string is UTF-8 on every system (u8path, which said the same, is deprecated in
// C++20).
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

class WindowsPaths final : public Paths {
  public:
    explicit WindowsPaths(std::string identifier) : identifier_(std::move(identifier)) {}

    Result<std::filesystem::path> app_data_dir() override {
        auto roaming = win::roaming_app_data();
        if (!roaming) {
            return roaming.error();
        }
        return utf8_path(roaming.value()) / utf8_path(identifier_);
    }

    Result<std::filesystem::path> executable_path() override {
        auto exe = win::executable_path();
        if (!exe) {
            return exe.error();
        }
        return utf8_path(exe.value());
    }

    std::filesystem::path temp_dir() override {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path(".") : dir;
    }

  private:
    std::string identifier_;
};

} // namespace

std::unique_ptr<Paths> make_paths(const std::string& app_identifier) {
    return std::make_unique<WindowsPaths>(app_identifier);
}

} // namespace ruvia::platform
