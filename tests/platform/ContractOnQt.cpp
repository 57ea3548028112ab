// The platform contract against the Qt platform, with the real engine under a private Xvfb.

#include "FakeFacilities.h"
#include "PageScript.h"
#include "PlatformContract.h"
#include "PlatformTestEnvironment.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtBuilder.h"
#include "platform/qt/QtWindow.h"
#include "platform/qt/WebPage.h"
#include "platform/qt/WindowWidget.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QJsonObject>
#include <QPointer>
#include <cstdio>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

class QtSubject final : public test::ContractSubject {
  public:
    explicit QtSubject(AppHandle app) : app_(std::move(app)) {}
    AppHandle app() override { return app_; }
    std::string page_url() override { return "ruvia://localhost/index.html"; }
    bool load(Window& window, const std::string& url) override {
        WindowWidget* widget = widget_of(window);
        if (!widget) {
            return false;
        }
        const QUrl target(QString::fromStdString(url));
        if (widget->page()->url() != target) {
            widget->page()->load(target);
        }
        return loaded(*widget, target);
    }
    bool close(Window& window) override {
        WindowWidget* widget = widget_of(window);
        if (!widget) {
            return false;
        }
        const std::string label = window.label();
        const QPointer<WindowWidget> alive = widget;
        widget->close();
        // Gone: out of the list and its widget deleted (a deferred deletion).
        QDeadlineTimer deadline(10000);
        while ((alive || app_->window(label)) && !deadline.hasExpired()) {
            serve_loop();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return !alive && !app_->window(label);
    }
    std::optional<CommandReply> invoke(Window& window, const std::string& command) override {
        WindowWidget* widget = widget_of(window);
        if (!widget) {
            return std::nullopt;
        }
        loaded(*widget, QUrl(QString::fromStdString(page_url())));
        const QJsonObject settled =
            test::settle(widget->page(), QStringLiteral("window.__RUVIA_INTERNALS__.invoke('%1')")
                                             .arg(QString::fromStdString(command)));
        if (settled.isEmpty()) {
            return std::nullopt;
        }
        if (!settled.value(QStringLiteral("ok")).toBool()) {
            return CommandReply(
                make_error(settled.value(QStringLiteral("error")).toString().toStdString()));
        }
        return CommandReply(settled.value(QStringLiteral("value")).toString().toStdString());
    }
    void serve_loop() override { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

  private:
    /// Waits until the window's page shows target, wholly loaded.
    bool loaded(WindowWidget& widget, const QUrl& target) {
        QDeadlineTimer deadline(10000);
        const QString done = target.toString() + QStringLiteral(" complete");
        while (test::evaluate(widget.page(),
                              QStringLiteral("location.href + ' ' + document.readyState"))
                   .toString() != done) {
            if (deadline.hasExpired()) {
                return false;
            }
            serve_loop();
        }
        return true;
    }
    static WindowWidget* widget_of(Window& window) {
        auto* qt = dynamic_cast<QtWindow*>(&window);
        return qt ? qt->widget() : nullptr;
    }

    AppHandle app_;
};

} // namespace

int main(int argc, char** argv) {
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    ::setenv("XDG_RUNTIME_DIR", environment.home().c_str(), 1);
    register_local_scheme();
    QtBuilder builder(argc, argv, test::fake_factories(environment.home() / "data"));
    PlatformContext context;
    context.app_identifier = "example.ruvia.contract.desktop";
    context.product_name = "RUVIA";
    // The application's own pages are those of the local origin.
    context.is_own_origin = [](const std::string& url) {
        return url.rfind("ruvia://localhost/", 0) == 0;
    };
    context.content = [](std::string_view path) -> std::optional<Content> {
        if (path == "/index.html") {
            return Content{"text/html", "<!doctype html><title>contract</title>"};
        }
        return std::nullopt;
    };
    auto built = builder.build(std::move(context));
    if (!built || !built->application) {
        std::fprintf(stderr, "build failed: %s\n",
                     built ? "second instance" : built.error().text.c_str());
        return 1;
    }
    int status = 0;
    {
        QtSubject subject(built->application->handle());
        status = test::run_platform_contract(subject, argc, argv);
    }
    built->application.reset();
    return status;
}
