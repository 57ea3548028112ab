#pragma once
// A small HTTPS/1.1 server on 127.0.0.1 for the update tests, on a thread of its own (the
// updater's HTTP client blocks the test thread). Routes answer with a status, headers and a
// body, optionally after a delay, or cut the body short, or close without answering, or
// answer as a hostile server would (endless, slow or stalled bodies). Below it, what the
// programs against the server share: the server with its keys and client, the launcher and
// the Windows side of an installation.

#include "platform/Platform.h"
#include "update/Updater.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace update_test {

struct Route {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delay_ms = 0;
    bool truncate = false; ///< announce the full length, send half, close
    bool drop = false;     ///< close the connection without an answer
    /// Hostile answers: no Content-Length (the body ends with the connection); an endless body
    /// without a length; the body one byte every trickle_ms; or the first stall_after bytes and
    /// then nothing, the connection kept open.
    bool no_length = false;
    bool endless = false;
    int trickle_ms = 0;
    int stall_after = -1;
    /// With trickle_ms: this many bytes each time.
    int trickle_bytes = 1;
    /// Raw answers: raw_prefix as it stands, then raw_pump over and over (every pump_ms, or as
    /// fast as the connection takes it at 0) for as long as the connection lasts.
    QByteArray raw_prefix{};
    QByteArray raw_pump{};
    int pump_ms = 0;
};

struct SeenRequest {
    QByteArray target;                     ///< path and query as sent
    QHash<QByteArray, QByteArray> headers; ///< lower-case names
};

class UpdateServer final : public QTcpServer {
    Q_OBJECT

  public:
    UpdateServer(const QSslCertificate& cert, const QSslKey& key);
    ~UpdateServer() override;

    /// Starts listening on 127.0.0.1 on the server's own thread; returns the port.
    quint16 start();
    void set_route(const QByteArray& path, const Route& route);
    QList<SeenRequest> requests() const;
    int hits(const QByteArray& path_prefix) const;
    QString url(const QString& path) const;

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    void answer(QSslSocket* socket, const QByteArray& head);

    QSslCertificate cert_;
    QSslKey key_;
    QThread thread_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QHash<QByteArray, Route> routes_;
    QList<SeenRequest> seen_;
};

/// A test certificate authority and leaf certificates made by openssl in dir.
struct TestPki {
    QByteArray ca_pem;
    QSslCertificate leaf;       ///< for 127.0.0.1 and localhost
    QSslCertificate wrong_host; ///< for other.example only
    QSslKey key;                ///< the key of both leaves
};
/// Empty ca_pem when openssl failed.
TestPki make_test_pki(const QString& dir);

/// A throwaway folder with a test certificate authority and the minisign key "release" in it,
/// an update server with the leaf certificate for 127.0.0.1, and the platform's HTTP client
/// trusting the authority.
struct ServerFixture {
    QTemporaryDir dir;
    TestPki pki;
    std::string pubkey; ///< the pubkey setting of the release key
    std::unique_ptr<UpdateServer> server;
    std::unique_ptr<ruvia::platform::Http> http;

    /// Makes all of it: empty on success, else what failed.
    QString set_up();
    /// Ends the client, then the server.
    void tear_down();
};

/// Puts the staged file in place, as the platform's launcher does (without keeping the
/// previous one for a rollback), and counts the replacements.
struct RenamingLauncher final : ruvia::platform::InstallerLauncher {
    int replaced = 0;
    ruvia::Status start_installer(const std::string&, const std::string&) override;
    ruvia::Status replace_program(const std::filesystem::path& staged,
                                  const std::filesystem::path& target, std::chrono::milliseconds,
                                  std::chrono::milliseconds, std::function<bool()>) override;
};

/// The Windows side of an installation in root: counts the installer's starts and keeps the
/// last start's parameters in *params; nothing is unpacked and the process does not end.
ruvia::update::InstallEnvironment windows_install_environment(const std::filesystem::path& root,
                                                              std::atomic<int>& started,
                                                              std::string* params = nullptr);

/// What the cycle of the Windows installer build at version current hands to build_updater().
ruvia::update::BuildInputs windows_build(const char* current = "0.3.2");

} // namespace update_test
