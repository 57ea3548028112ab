#pragma once
// Everything a run of the real shell needs, made for one test program and torn down after it:
// an Xvfb display, a private session bus with a notification daemon and a tray host, a test
// certificate authority, an HTTPS server that plays the organisation's web server, and a
// throwaway home whose NSS database trusts the authority. start_shell() then starts
// ruvia-desktop there, with the server's host mapped to the loopback server inside the engine
// and the DevTools protocol on a port of its own.
//
//     ruvia::test::DesktopSession session;
//     QString error;
//     QVERIFY2(session.start(&error), qPrintable(error));
//     session.server().set_response("/login", HttpResponse::html("<p>ok</p>"));
//     auto shell = session.start_shell(&error);
//     QTRY_VERIFY_WITH_TIMEOUT(!session.x11().windows_titled("RUVIA").isEmpty(), 30000);

#include "support/HttpsServer.h"
#include "support/NotificationDaemonMock.h"
#include "support/PrivateSessionBus.h"
#include "support/ShellHome.h"
#include "support/ShellProcess.h"
#include "support/StatusNotifierHost.h"
#include "support/TestCertificates.h"
#include "support/X11Client.h"
#include "support/XvfbServer.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace ruvia::test {

struct DesktopSessionOptions {
    bool notification_daemon = true;
    bool tray_host = true;
    bool https_server = true;
    /// A stand-in for the desktop's default handler: an xdg-open first on the shell's PATH
    /// that writes down each address it is given (see handed_over()).
    bool stand_in_opener = false;
    /// The Xvfb screen, WIDTHxHEIGHTxDEPTH.
    QString screen = QStringLiteral("1920x1080x24");
};

class DesktopSession final {
  public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool start(QString* error, const DesktopSessionOptions& options = {});

    XvfbServer& xvfb() { return xvfb_; }
    X11Client& x11() { return *x11_; }
    PrivateSessionBus& bus() { return bus_; }
    NotificationDaemonMock& notifications() { return notifications_; }
    StatusNotifierHost& tray() { return *tray_; }
    HttpsServer& server() { return *server_; }
    const TestCertificates& certificates() const { return *certificates_; }
    ShellHome& home() { return *home_; }

    /// The host of the build's server base URL (e.g. "app.ruvia.example") and the URL itself.
    static QString server_host();
    static QString server_base_url();
    /// path (starting with '/') on the server: the base URL without its last '/', then path.
    static QString server_url(const QString& path);
    static QString app_identifier();
    /// A second host name served by the same loopback server, playing a foreign site (its
    /// certificate carries both names).
    static QString foreign_host();
    /// The addresses the shell handed to the stand-in default handler, oldest first.
    QStringList handed_over() const;
    /// The shell's data folder in this session's home.
    QString app_data_dir() const;

    /// The environment the shell runs in; devtools_port 0 leaves the DevTools protocol off.
    QProcessEnvironment shell_environment(quint16 devtools_port) const;
    /// Starts ruvia-desktop with a fresh DevTools port (see devtools_port()).
    std::unique_ptr<ShellProcess> start_shell(QString* error, const QStringList& args = {});
    quint16 devtools_port() const { return devtools_port_; }

    /// The top-level window of process pid titled title (mapped or not), if there is one.
    std::optional<X11Window> window_of(qint64 pid, const QString& title = QStringLiteral("RUVIA"));
    /// The mapped top-level windows of process pid titled title.
    QList<X11Window> shown_windows_of(qint64 pid, const QString& title);
    /// Runs xdotool with args on the session's display (real X input, as a user gives it);
    /// true when it ended well within 15 s.
    bool xdotool(const QStringList& args);
    /// The tray item that process pid registered with the tray host, empty when none.
    QString tray_item_of(qint64 pid);
    /// Chooses "Sair do RUVIA" in the shell's tray menu, as the user does to quit.
    bool quit_from_tray(ShellProcess& shell, QString* error, int timeout_ms = 30000);

    /// The whole screen as PNG (ImageMagick's import on the Xvfb display).
    bool screenshot(const QString& path, QString* error);
    /// A path for a test's output files below the build folder (test-artifacts/), created.
    static QString artifact_path(const QString& file_name);

  private:
    XvfbServer xvfb_;
    std::unique_ptr<X11Client> x11_;
    PrivateSessionBus bus_;
    NotificationDaemonMock notifications_;
    std::unique_ptr<StatusNotifierHost> tray_;
    std::unique_ptr<HttpsServer> server_;
    std::optional<TestCertificates> certificates_;
    std::unique_ptr<ShellHome> home_;
    QTemporaryDir work_;
    quint16 devtools_port_ = 0;
    QString opener_dir_; ///< where the stand-in xdg-open lives, empty without one
};

} // namespace ruvia::test
