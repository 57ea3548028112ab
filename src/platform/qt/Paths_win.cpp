#include "platform/qt/Facilities.h"
#include "platform/win/Win32.h"

#include <system_error>

namespace ruvia::platform {
namespace {

class WindowsPaths final : public Paths {
  public:
    explicit WindowsPaths(std::string identifier) : identifier_(std::move(identifier)) {}

    Result<std::filesystem::path> app_data_dir() override {
        auto roaming = win::roaming_app_data();
        if (!roaming) {
            return roaming.error();
        }
        return std::filesystem::u8path(roaming.value()) / std::filesystem::u8path(identifier_);
    }

    Result<std::filesystem::path> executable_path() override {
        auto exe = win::executable_path();
        if (!exe) {
            return exe.error();
        }
        return std::filesystem::u8path(exe.value());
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
