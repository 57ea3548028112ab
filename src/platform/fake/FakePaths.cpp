#include "platform/fake/FakePaths.h"

namespace ruvia::platform::fake {

FakePaths::FakePaths(std::shared_ptr<FakeCore> core)
    : core_(std::move(core)), exe_("/opt/ruvia/ruvia-desktop") {
    std::error_code ec;
    temp_ = std::filesystem::temp_directory_path(ec);
    if (ec)
        temp_ = "/tmp";
    data_ = temp_ / "ruvia-fake-data";
}

Result<std::filesystem::path> FakePaths::app_data_dir() {
    auto failure = core_->attempt("paths app_data_dir", "paths app_data_dir");
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    return data_;
}

Result<std::filesystem::path> FakePaths::executable_path() {
    auto failure = core_->attempt("paths executable_path", "paths executable_path");
    if (failure)
        return *failure;
    std::lock_guard lock(mutex_);
    return exe_;
}

std::filesystem::path FakePaths::temp_dir() {
    core_->record("paths temp_dir");
    std::lock_guard lock(mutex_);
    return temp_;
}

void FakePaths::set_app_data_dir(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    data_ = std::move(dir);
}

void FakePaths::set_executable_path(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    exe_ = std::move(path);
}

void FakePaths::set_temp_dir(std::filesystem::path dir) {
    std::lock_guard lock(mutex_);
    temp_ = std::move(dir);
}

} // namespace ruvia::platform::fake
