// The platform contract against the fake.

#include "PlatformContract.h"
#include "platform/fake/FakePlatform.h"

#include <QCoreApplication>
#include <cstdio>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

class FakeSubject final : public test::ContractSubject {
  public:
    explicit FakeSubject(std::shared_ptr<fake::FakeApp> app) : app_(std::move(app)) {}
    AppHandle app() override { return app_; }
    std::string page_url() override { return "ruvia://localhost/index.html"; }
    bool load(Window& window, const std::string& url) override {
        auto fake = app_->fake_window(window.label());
        if (fake) {
            fake->set_own_page(url == page_url());
        }
        return fake != nullptr;
    }
    bool close(Window& window) override {
        auto fake = app_->fake_window(window.label());
        return fake && fake->request_close();
    }
    std::optional<CommandReply> invoke(Window& window, const std::string& command) override {
        Invocation call;
        call.window_label = window.label();
        call.page_url = page_url();
        call.command = command;
        return app_->invoke(call);
    }
    void serve_loop() override { app_->run_posted(); }

  private:
    std::shared_ptr<fake::FakeApp> app_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qt(argc, argv);
    fake::FakeBuilder builder;
    auto built = builder.build(PlatformContext{});
    if (!built || !built->application) {
        std::fprintf(stderr, "the fake application was not built\n");
        return 1;
    }
    FakeSubject subject(builder.app());
    return test::run_platform_contract(subject, argc, argv);
}
