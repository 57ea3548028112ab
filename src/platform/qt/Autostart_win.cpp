#include "platform/qt/Facilities.h"
#include "platform/win/Win32.h"

namespace ruvia::platform {
namespace {

// HKCU's Run key: the value named with the product name holds the quoted program path only.
class RunKeyAutostart final : public Autostart {
  public:
    explicit RunKeyAutostart(std::string name) : name_(std::move(name)) {}

    Result<bool> is_enabled() override { return win::autostart_is_enabled(name_); }

    Status enable() override {
        auto exe = win::executable_path();
        if (!exe) {
            return exe.error();
        }
        return win::autostart_enable(name_, exe.value());
    }

    Status disable() override { return win::autostart_disable(name_); }

  private:
    std::string name_;
};

} // namespace

std::unique_ptr<Autostart> make_autostart(const std::string& product_name, const std::string&,
                                          const std::string&) {
    return std::make_unique<RunKeyAutostart>(product_name);
}

} // namespace ruvia::platform
