#pragma once
// Stand-ins for the per-OS facilities, so that platform tests need no session bus, no second
// process and none of the user's folders.

#include "platform/qt/FacilityFactories.h"

#include <atomic>
#include <filesystem>

namespace ruvia::test {

class FakeSingleInstance final : public platform::SingleInstance {
  public:
    explicit FakeSingleInstance(bool primary) : primary_(primary) {}
    bool claim(const std::vector<std::string>&, const std::string&, OnSecondInstance) override {
        return primary_;
    }

  private:
    bool primary_;
};

/// Paths whose data folder is fixed by the test; the executable is this test program.
class FixedPaths final : public platform::Paths {
  public:
    explicit FixedPaths(std::filesystem::path dir) : dir_(std::move(dir)) {}
    Result<std::filesystem::path> app_data_dir() override { return dir_; }
    Result<std::filesystem::path> executable_path() override {
        return std::filesystem::read_symlink("/proc/self/exe");
    }
    std::filesystem::path temp_dir() override { return std::filesystem::temp_directory_path(); }

  private:
    std::filesystem::path dir_;
};

/// Factories for a primary instance whose data directory is data_dir; facilities that a test
/// does not register are left empty.
inline platform::FacilityFactories fake_factories(std::filesystem::path data_dir,
                                                  bool primary = true) {
    platform::FacilityFactories f;
    f.single_instance = [primary](const std::string&) {
        return std::make_unique<FakeSingleInstance>(primary);
    };
    f.paths = [data_dir](const std::string&) { return std::make_unique<FixedPaths>(data_dir); };
    return f;
}

} // namespace ruvia::test
