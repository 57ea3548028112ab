#include "platform/qt/QtApplication.h"

#include "core/Log.h"
#include "platform/qt/InstallerLauncher.h"
#include "platform/qt/QtApp.h"

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ruvia::platform {

QtApplication::QtApplication(std::unique_ptr<QApplication> qt_app,
                             std::unique_ptr<SingleInstance> instance, std::shared_ptr<QtApp> app,
                             SetupStep setup)
    : qt_app_(std::move(qt_app)), instance_(std::move(instance)), app_(std::move(app)),
      setup_(std::move(setup)) {}

QtApplication::~QtApplication() {
    app_->shutdown();
    instance_.reset();
    app_.reset();
    qt_app_.reset();
}

AppHandle QtApplication::handle() {
    return app_;
}

int QtApplication::run() {
    if (!setup_done_) {
        setup_done_ = true;
        QTimer::singleShot(0, qt_app_.get(), [this] {
            if (!setup_) {
                return;
            }
            Status status = setup_(app_);
            if (!status) {
                log_plain_line("Failed to setup app: " + status.error().text);
                QCoreApplication::exit(101);
            }
        });
    }
    const int status = QApplication::exec();
    if (app_->handover_requested()) {
        return hand_over(status);
    }
    if (!app_->restart_requested()) {
        return status;
    }
    QString program = QCoreApplication::applicationFilePath();
    // Inside an AppImage the running file is the image's mounted copy; the image itself
    // (which an update has just replaced) is what starts the new version.
    const QString appimage = QString::fromStdString(app_->context().appimage_file);
    if (!appimage.isEmpty() && QFileInfo(appimage).isAbsolute() && QFileInfo(appimage).isFile()) {
        program = appimage;
    }
    std::vector<std::string> arguments = app_->arguments();
    const auto replaced = app_->replaced_program();
    app_->shutdown();
    // The new process must be able to claim the instance; its claim is then its answer.
    SingleInstance* instance = instance_.get();
    if (instance) {
        instance->release();
    }
    const Status again = start_again(program.toStdString(), arguments, replaced,
                                     [instance] { return instance && instance->answers(); });
    if (!again) {
        log_line(again.error().text);
    }
    instance_.reset();
    return status;
}

int QtApplication::hand_over(int status) {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    const std::vector<std::string> arguments = app_->arguments();
    app_->shutdown();
    instance_.reset();
    qt_app_.reset(); // the web engine ends with it, and writes its stores
    app_->handover_ready();
    // The caller ends the process once the installer has started. If it has not after this
    // long, the installer did not start: the shell starts again rather than leave nothing.
    std::this_thread::sleep_for(kHandoverWait);
    log_line("the update's installer did not take over; starting again");
    (void)start_again(program, arguments, std::nullopt, {});
    return status;
}

} // namespace ruvia::platform
