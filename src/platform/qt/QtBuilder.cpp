#include "platform/qt/QtBuilder.h"

#include "platform/qt/Accessibility.h"
#include "platform/qt/GraphicsBackend.h"
#include "platform/qt/QtHttp.h"

#include "platform/qt/QtApp.h"
#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ruvia::platform {

QtBuilder::QtBuilder(int& argc, char** argv, FacilityFactories factories)
    : argc_(argc), argv_(argv), factories_(std::move(factories)) {}

void QtBuilder::add_single_instance(SecondInstanceHandler on_second_instance) {
    on_second_instance_ = std::move(on_second_instance);
}
void QtBuilder::add_notifications() {
    facilities_.push_back(Facility::Notifications);
}
void QtBuilder::add_opener() {
    facilities_.push_back(Facility::Opener);
}
void QtBuilder::add_updater() {
    facilities_.push_back(Facility::Updater);
}
void QtBuilder::add_autostart() {
    facilities_.push_back(Facility::Autostart);
}
void QtBuilder::manage(std::type_index type, std::shared_ptr<void> value) {
    state_[type] = std::move(value);
}
void QtBuilder::set_command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
}
void QtBuilder::set_setup(SetupStep setup) {
    setup_ = std::move(setup);
}
void QtBuilder::set_window_event_handler(WindowEventHandler handler) {
    window_event_handler_ = std::move(handler);
}

namespace {

/// The Qt application object, named after the product and speaking the user's language.
std::unique_ptr<QApplication> make_qt_application(int& argc, char** argv,
                                                  const PlatformContext& context) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    auto qt_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QString::fromStdString(context.product_name));
    QGuiApplication::setDesktopFileName(QString::fromStdString(context.app_identifier));
    choose_graphics_backend();
    install_accessibility();
    // Qt's own dialogs (printing, message boxes) speak the user's language like the engine.
    auto* translator = new QTranslator(qt_app.get());
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         translations) ||
        translator->load(QLocale::system(), QStringLiteral("qt"), QStringLiteral("_"),
                         translations)) {
        QCoreApplication::installTranslator(translator);
    }
    return qt_app;
}

/// The process's arguments without the program path, as Qt decoded them.
std::vector<std::string> program_arguments() {
    std::vector<std::string> arguments;
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        arguments.push_back(all[i].toStdString());
    }
    return arguments;
}

} // namespace

Result<bool> QtBuilder::claim_instance(const std::shared_ptr<QtApp>& app,
                                       const std::string& app_identifier,
                                       const std::vector<std::string>& arguments,
                                       std::unique_ptr<SingleInstance>& instance) {
    if (!on_second_instance_) {
        return true;
    }
    if (!factories_.single_instance) {
        return make_error("no single-instance facility");
    }
    instance = factories_.single_instance(app_identifier);
    std::weak_ptr<QtApp> weak = app;
    auto on_second = [weak, handler = *on_second_instance_](const std::vector<std::string>& args,
                                                            const std::string& cwd) {
        if (auto locked = weak.lock()) {
            handler(*locked, args, cwd);
        }
    };
    return instance->claim(arguments, QDir::currentPath().toStdString(), on_second);
}

void QtBuilder::add_facilities(QtApp& app) {
    const PlatformContext& context = app.context();
    const std::string& app_identifier = context.app_identifier;
    const std::string& product_name = context.product_name;
    const std::string& extra_ca = context.updater_extra_ca_pem;
    for (Facility facility : facilities_) {
        switch (facility) {
        case Facility::Notifications:
            app.set_notifications(
                factories_.notifications(product_name, app_identifier, context.default_icon));
            break;
        case Facility::Opener:
            app.set_opener(factories_.opener());
            break;
        case Facility::Updater:
            app.set_http(extra_ca.empty() ? factories_.http() : make_http_with_ca(extra_ca));
            break;
        case Facility::Autostart:
            app.set_autostart(
                factories_.autostart(product_name, app_identifier, context.appimage_file));
            break;
        }
    }
    app.set_paths(factories_.paths(app_identifier));
}

Result<Builder::Built> QtBuilder::build(PlatformContext context) {
    if (QCoreApplication::instance()) {
        return make_error("a Qt application object already exists");
    }
    auto qt_app = make_qt_application(argc_, argv_, context);
    const std::vector<std::string> arguments = program_arguments();

    const std::string app_identifier = context.app_identifier;
    QtApp::Setup setup;
    setup.context = std::move(context);
    setup.command_handler = std::move(command_handler_);
    setup.window_event_handler = std::move(window_event_handler_);
    setup.state = std::move(state_);
    setup.arguments = arguments;
    setup.http_factory = factories_.http;
    auto app = std::make_shared<QtApp>(std::move(setup));

    // The claim comes before anything visible or on disk: a second copy hands over and ends.
    std::unique_ptr<SingleInstance> instance;
    const Result<bool> claimed = claim_instance(app, app_identifier, arguments, instance);
    if (!claimed) {
        return claimed.error();
    }
    if (!*claimed) {
        return Built{nullptr};
    }
    add_facilities(*app);
    if (Status started = app->start_web_engine(); !started) {
        return started.error();
    }
    return Built{std::make_unique<QtApplication>(std::move(qt_app), std::move(instance),
                                                 std::move(app), std::move(setup_))};
}

} // namespace ruvia::platform
