#include "platform/qt/Paths_linux.h"

#include "platform/qt/Facilities.h"

#include <QCoreApplication>
#include <QString>
#include <pwd.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ruvia::platform {
namespace xdg {
namespace {

std::filesystem::path absolute_from_env(const char* variable) {
    const QString value = qEnvironmentVariable(variable);
    std::filesystem::path path(value.toStdString());
    return path.is_absolute() ? path : std::filesystem::path();
}

Result<std::filesystem::path> home_dir() {
    if (auto home = absolute_from_env("HOME"); !home.empty()) {
        return home;
    }
    // HOME is missing from some service environments; the password database still knows.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == 0 && found != nullptr && found->pw_dir != nullptr) {
        std::filesystem::path home(found->pw_dir);
        if (home.is_absolute()) {
            return home;
        }
    }
    return make_error(rc != 0 ? std::generic_category().message(rc)
                              : std::string("a pasta pessoal do utilizador não foi encontrada"));
}

} // namespace

Result<std::filesystem::path> base_dir(const char* variable, const char* fallback) {
    if (auto dir = absolute_from_env(variable); !dir.empty()) {
        return dir;
    }
    auto home = home_dir();
    if (!home) {
        return home.error();
    }
    return *home / fallback;
}

Result<std::filesystem::path> running_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && path.is_absolute()) {
        // Once the file has been replaced (a package upgrade renames the new program over it)
        // or removed, the kernel names it "<path> (deleted)"; the path is still where the
        // program is found.
        static constexpr std::string_view deleted = " (deleted)";
        const std::string text = path.string();
        std::error_code missing;
        if (text.ends_with(deleted) && !std::filesystem::exists(path, missing)) {
            return std::filesystem::path(text.substr(0, text.size() - deleted.size()));
        }
        return path;
    }
    if (QCoreApplication::instance() != nullptr) {
        const QString file = QCoreApplication::applicationFilePath();
        if (!file.isEmpty()) {
            return std::filesystem::path(file.toStdString());
        }
    }
    return make_error(ec ? ec.message() : std::string("o executável não foi encontrado"));
}

} // namespace xdg

namespace {

class XdgPaths final : public Paths {
  public:
    explicit XdgPaths(std::string app_identifier) : app_identifier_(std::move(app_identifier)) {}

    Result<std::filesystem::path> app_data_dir() override {
        auto data_home = xdg::base_dir("XDG_DATA_HOME", ".local/share");
        if (!data_home) {
            return data_home.error();
        }
        return *data_home / app_identifier_;
    }

    Result<std::filesystem::path> executable_path() override { return xdg::running_executable(); }

    std::filesystem::path temp_dir() override {
        std::error_code ec;
        auto dir = std::filesystem::temp_directory_path(ec);
        return ec ? std::filesystem::path("/tmp") : dir;
    }

  private:
    std::string app_identifier_;
};

} // namespace

std::unique_ptr<Paths> make_paths(const std::string& app_identifier) {
    return std::make_unique<XdgPaths>(app_identifier);
}

} // namespace ruvia::platform
