// One instance per user and key over a local socket (a Unix socket in the user's runtime
// directory, a named pipe on Windows). A second start sends its arguments and working directory
// as one length-prefixed JSON object and waits briefly for a one-byte acknowledgement.

#include "platform/qt/Facilities.h"
#include "platform/qt/PeerMessage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <optional>
#include <utility>

namespace ruvia::platform {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAckTimeoutMs = 3000;
constexpr int kLockTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 5000;
constexpr std::uint32_t kMaxMessageBytes = 1024 * 1024;
constexpr char kAck = '\x06';

/// Where a key's instance is found: the local server's name and the lock file that makes the
/// claim one step.
struct Endpoint {
    QString server;
    QString lock;
};

QString hashed_name(const std::string& key, const QString& user) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(key));
    hash.addData(QByteArrayView("\n"));
    hash.addData(user.toUtf8());
    return QStringLiteral("ruvia-") + QString::fromLatin1(hash.result().toHex().left(32));
}

#ifdef Q_OS_WIN
// Named pipes share one namespace for the whole machine: the profile folder tells the users
// apart (the server only admits its own user), and the temporary folder is the user's own.
std::optional<Endpoint> endpoint(const std::string& key) {
    const QString name = hashed_name(key, QDir::homePath());
    return Endpoint{name, QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock")};
}
#else
// A folder only this user can enter: the runtime directory, or without one (services,
// containers) a folder of our own in the temporary directory, refused if someone else made it.
QString runtime_dir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(xdg)) {
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    const QByteArray dir = QFile::encodeName(QDir::tempPath() + QStringLiteral("/ruvia-runtime-") +
                                             QString::number(getuid()));
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info = {};
    if (::lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return QFile::decodeName(dir);
}

std::optional<Endpoint> endpoint(const std::string& key) {
    const QString dir = runtime_dir();
    if (dir.isEmpty()) {
        return std::nullopt;
    }
    const QString path = dir + QLatin1Char('/') + hashed_name(key, QString::number(getuid()));
    return Endpoint{path, path + QStringLiteral(".lock")};
}
#endif

class LocalSingleInstance final : public SingleInstance {
  public:
    explicit LocalSingleInstance(const std::string& key) : endpoint_(endpoint(key)) {}

    bool claim(const std::vector<std::string>& args, const std::string& cwd,
               OnSecondInstance on_second) override {
        if (!endpoint_) {
            return true; // nowhere safe to meet: run without a single instance
        }
        const QString& name = endpoint_->server;
        // The lock makes "is anyone listening? if not, listen" one step for every copy that
        // starts at the same moment.
        QLockFile lock(endpoint_->lock);
        const bool locked = lock.tryLock(kLockTimeoutMs);
        // A lock file that cannot be made at all must not keep the program from starting;
        // only a lock that another live copy holds means "wait your turn".
        const bool may_listen = locked || lock.error() != QLockFile::LockFailedError;

        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            if (locked) {
                lock.unlock();
            }
#ifdef Q_OS_WIN
            // The running copy brings its window forward; Windows lets it take the foreground
            // only when the process the user started allows it.
            AllowSetForegroundWindow(ASFW_ANY);
#endif
            hand_over(socket, args, cwd);
            return false;
        }
        const auto error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError &&
            error != QLocalSocket::ConnectionRefusedError) {
            return false; // someone holds the name but does not answer
        }
        if (!may_listen) {
            return false;
        }
        // Nobody listens: whatever is left under the name belongs to a copy that died.
        QLocalServer::removeServer(name);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(name)) {
            // The program still runs; it only cannot be found by a later start.
            return true;
        }
        on_second_ = std::move(on_second);
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                         [this] { accept_pending(); });
        server_ = std::move(server);
        return true;
    }

    void release() override {
        server_.reset();
        on_second_ = nullptr;
    }

    bool answers() override {
        if (!endpoint_) {
            return false;
        }
        // Connecting is enough: a copy that listens has claimed the key; one that hears
        // nothing drops the connection after its receive timeout.
        QLocalSocket socket;
        socket.connectToServer(endpoint_->server);
        const bool connected = socket.waitForConnected(kConnectTimeoutMs);
        socket.abort();
        return connected;
    }

  private:
    static void hand_over(QLocalSocket& socket, const std::vector<std::string>& args,
                          const std::string& cwd) {
        socket.write(encode_peer_message(args, cwd));
        if (!socket.waitForBytesWritten(kAckTimeoutMs)) {
            return;
        }
        if (socket.bytesAvailable() == 0) {
            socket.waitForReadyRead(kAckTimeoutMs);
        }
        socket.disconnectFromServer();
    }

    static void drop(QLocalSocket* peer) {
        peer->abort();
        peer->deleteLater();
    }

    void accept_pending() {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer,
                             [this, peer, buffer] { receive(peer, *buffer); });
            QTimer::singleShot(kReceiveTimeoutMs, peer, [peer] { drop(peer); });
            if (peer->bytesAvailable() > 0) {
                receive(peer, *buffer);
            }
        }
    }

    void receive(QLocalSocket* peer, QByteArray& buffer) {
        buffer += peer->readAll();
        if (buffer.size() < 4) {
            return;
        }
        const std::uint32_t length = qFromBigEndian<std::uint32_t>(buffer.constData());
        if (length > kMaxMessageBytes) {
            drop(peer);
            return;
        }
        if (static_cast<std::uint64_t>(buffer.size()) < 4u + length) {
            return;
        }
        std::vector<std::string> args;
        std::string cwd;
        const bool ok = decode_peer_message(buffer.mid(4, length), args, cwd);
        buffer.clear();
        if (!ok) {
            drop(peer);
            return;
        }
        peer->write(&kAck, 1);
        peer->flush();
        peer->disconnectFromServer();
        if (on_second_) {
            on_second_(args, cwd);
        }
    }

    std::optional<Endpoint> endpoint_;
    OnSecondInstance on_second_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace

std::unique_ptr<SingleInstance> make_single_instance(const std::string& key) {
    return std::make_unique<LocalSingleInstance>(key);
}

} // namespace ruvia::platform
