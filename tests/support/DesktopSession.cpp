#include "support/DesktopSession.h"

#include "support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <ruvia/BuildConfig.h>
#include <unistd.h>

namespace ruvia::test {

DesktopSession::DesktopSession()
    : tray_(std::make_unique<StatusNotifierHost>()), home_(std::make_unique<ShellHome>()) {}

DesktopSession::~DesktopSession() {
    server_.reset();
    tray_.reset();
    notifications_.stop();
    bus_.stop();
    x11_.reset();
    xvfb_.stop();
}

QString DesktopSession::server_base_url() {
    return QString::fromUtf8(ruvia::build::server_base_url.data(),
                             qsizetype(ruvia::build::server_base_url.size()));
}

QString DesktopSession::server_url(const QString& path) {
    QString base = server_base_url();
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + path;
}

QString DesktopSession::server_host() {
    return QUrl(server_base_url()).host();
}

QString DesktopSession::foreign_host() {
    return QStringLiteral("widgets.foreign.example");
}

QString DesktopSession::app_identifier() {
    return QString::fromUtf8(ruvia::build::app_identifier.data(),
                             qsizetype(ruvia::build::app_identifier.size()));
}

QStringList DesktopSession::handed_over() const {
    QFile file(opener_dir_ + QStringLiteral("/opened.txt"));
    if (opener_dir_.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString DesktopSession::app_data_dir() const {
    return home_->app_data_dir(app_identifier());
}

bool DesktopSession::start(QString* error, const DesktopSessionOptions& options) {
    if (!home_->valid() || !work_.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    if (!xvfb_.start(error, options.screen)) {
        return false;
    }
    x11_ = std::make_unique<X11Client>(xvfb_.display());
    if (!x11_->connected()) {
        *error = QStringLiteral("cannot connect to ") + xvfb_.display();
        return false;
    }
    if (!bus_.start(error)) {
        return false;
    }
    if (options.notification_daemon &&
        !notifications_.start(bus_.address(), bus_.connection(), error)) {
        return false;
    }
    if (options.tray_host && !tray_->start(bus_.connection(), error)) {
        return false;
    }
    certificates_ = TestCertificates::create(work_.filePath(QStringLiteral("pki")),
                                             {server_host(), foreign_host()}, error);
    if (!certificates_ || !certificates_->trust_in_nss(home_->home(), error)) {
        return false;
    }
    if (options.stand_in_opener) {
        const QString dir = work_.filePath(QStringLiteral("opener"));
        QFile stub(dir + QStringLiteral("/xdg-open"));
        if (!QDir().mkpath(dir) || !stub.open(QIODevice::WriteOnly) ||
            stub.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + dir.toUtf8() +
                       "/opened.txt\"\n") < 0 ||
            !stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *error = QStringLiteral("cannot make the stand-in xdg-open in ") + dir;
            return false;
        }
        opener_dir_ = dir;
    }
    if (options.https_server) {
        server_ = std::make_unique<HttpsServer>();
        if (!server_->listen(certificates_->server_certificate(),
                             certificates_->server_private_key())) {
            *error = QStringLiteral("the HTTPS server cannot listen");
            return false;
        }
    }
    return true;
}

QProcessEnvironment DesktopSession::shell_environment(quint16 devtools_port) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_TYPE",
                             "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME",
                             "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_REMOTE_DEBUGGING"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("DISPLAY"), xvfb_.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    home_->apply(env);
    if (!opener_dir_.isEmpty()) {
        env.insert(QStringLiteral("PATH"),
                   opener_dir_ + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    }
    if (server_) {
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--host-resolver-rules=\"MAP %1:443 127.0.0.1:%3, "
                                  "MAP %2:443 127.0.0.1:%3\"")
                       .arg(server_host(), foreign_host())
                       .arg(server_->port()));
    }
    if (devtools_port != 0) {
        env.insert(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"),
                   QStringLiteral("127.0.0.1:%1").arg(devtools_port));
    }
    // Chromium refuses its sandbox as root; only the tests switch it off, and only then.
    if (::getuid() == 0) {
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    }
    return env;
}

std::unique_ptr<ShellProcess> DesktopSession::start_shell(QString* error, const QStringList& args) {
    devtools_port_ = quint16(free_loopback_port());
    auto shell = std::make_unique<ShellProcess>(shell_environment(devtools_port_), home_->home());
    if (!shell->start(args, error)) {
        return nullptr;
    }
    return shell;
}

std::optional<X11Window> DesktopSession::window_of(qint64 pid, const QString& title) {
    for (const X11Window& w : x11_->windows_titled(title)) {
        if (w.pid == pid) {
            return w;
        }
    }
    return std::nullopt;
}

QList<X11Window> DesktopSession::shown_windows_of(qint64 pid, const QString& title) {
    QList<X11Window> shown;
    for (const X11Window& w : x11_->windows_titled(title)) {
        if (w.mapped && w.pid == pid) {
            shown.append(w);
        }
    }
    return shown;
}

bool DesktopSession::xdotool(const QStringList& args) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), xvfb_.display());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), args);
    return tool.waitForFinished(15000) && tool.exitCode() == 0;
}

QString DesktopSession::tray_item_of(qint64 pid) {
    auto bus = bus_.connection();
    for (const QString& item : tray_->items()) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        const auto owner_pid = bus.interface()->servicePid(service);
        if (owner_pid.isValid() && qint64(owner_pid.value()) == pid) {
            return item;
        }
    }
    return {};
}

bool DesktopSession::quit_from_tray(ShellProcess& shell, QString* error, int timeout_ms) {
    QString item;
    if (!wait_until([&] { return !(item = tray_item_of(shell.pid())).isEmpty(); }, timeout_ms)) {
        *error = QStringLiteral("the shell registered no tray item");
        return false;
    }
    bool clicked = false;
    wait_until(
        [&] {
            return clicked = tray_->click_menu_entry(item, QStringLiteral("Sair do RUVIA"), error);
        },
        timeout_ms);
    return clicked;
}

bool DesktopSession::screenshot(const QString& path, QString* error) {
    return run_tool(QStringLiteral("import"),
                    {QStringLiteral("-display"), xvfb_.display(), QStringLiteral("-window"),
                     QStringLiteral("root"), path},
                    error);
}

QString DesktopSession::artifact_path(const QString& file_name) {
    QString base = qEnvironmentVariable("RUVIA_BINARY_DIR");
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    const QString dir =
        base + QStringLiteral("/test-artifacts/") + QCoreApplication::applicationName();
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + file_name;
}

} // namespace ruvia::test
