// One instance per user and key over a local socket (a Unix socket in the user's runtime
// directory, a named pipe on Windows). A second start sends its arguments and working directory
// as one length-prefixed JSON object and waits briefly for a one-byte acknowledgement.

#include "platform/qt/Facilities.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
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

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <cstdint>
#include <utility>

namespace ruvia::platform {
namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kAckTimeoutMs = 3000;
constexpr int kLockTimeoutMs = 10000;
constexpr int kReceiveTimeoutMs = 5000;
constexpr std::uint32_t kMaxMessageBytes = 1024 * 1024;
constexpr char kAck = '\x06';

QString user_identity() {
#ifdef Q_OS_WIN
    // Named pipes live in one namespace for the whole machine; the profile folder tells the
    // users apart.
    return QDir::homePath();
#else
    return QString::number(getuid());
#endif
}

// Where the socket and the lock file go: a folder of this user's only.
QString private_dir() {
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
#endif
}

QString server_name(const std::string& key) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(key));
    hash.addData(QByteArrayView("\n"));
    hash.addData(user_identity().toUtf8());
    const QString name =
        QStringLiteral("ruvia-") + QString::fromLatin1(hash.result().toHex().left(32));
#ifdef Q_OS_WIN
    return name;
#else
    return private_dir() + QLatin1Char('/') + name;
#endif
}

QByteArray encode_message(const std::vector<std::string>& args, const std::string& cwd) {
    QJsonArray list;
    for (const auto& arg : args) {
        list.append(QString::fromStdString(arg));
    }
    QJsonObject object;
    object.insert(QStringLiteral("args"), list);
    object.insert(QStringLiteral("cwd"), QString::fromStdString(cwd));
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray message(4, '\0');
    qToBigEndian(static_cast<std::uint32_t>(json.size()), message.data());
    return message + json;
}

bool decode_message(const QByteArray& json, std::vector<std::string>& args, std::string& cwd) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return false;
    }
    const QJsonObject object = doc.object();
    const QJsonValue list = object.value(QStringLiteral("args"));
    const QJsonValue dir = object.value(QStringLiteral("cwd"));
    if (!list.isArray() || !dir.isString()) {
        return false;
    }
    for (const QJsonValue item : list.toArray()) {
        if (!item.isString()) {
            return false;
        }
        args.push_back(item.toString().toStdString());
    }
    cwd = dir.toString().toStdString();
    return true;
}

class LocalSingleInstance final : public SingleInstance {
  public:
    explicit LocalSingleInstance(const std::string& key) : name_(server_name(key)) {}

    bool claim(const std::vector<std::string>& args, const std::string& cwd,
               OnSecondInstance on_second) override {
        QDir().mkpath(private_dir());
        // The lock makes "is anyone listening? if not, listen" one step for every copy that
        // starts at the same moment.
        QLockFile lock(name_ + QStringLiteral(".lock"));
        const bool locked = lock.tryLock(kLockTimeoutMs);
        // A lock file that cannot be made at all must not keep the program from starting;
        // only a lock that another live copy holds means "wait your turn".
        const bool may_listen = locked || lock.error() != QLockFile::LockFailedError;

        QLocalSocket socket;
        socket.connectToServer(name_);
        if (socket.waitForConnected(kConnectTimeoutMs)) {
            if (locked) {
                lock.unlock();
            }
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
        QLocalServer::removeServer(name_);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(name_)) {
            // The program still runs; it only cannot be found by a later start.
            return true;
        }
        on_second_ = std::move(on_second);
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                         [this] { accept_pending(); });
        server_ = std::move(server);
        return true;
    }

  private:
    static void hand_over(QLocalSocket& socket, const std::vector<std::string>& args,
                          const std::string& cwd) {
        socket.write(encode_message(args, cwd));
        if (!socket.waitForBytesWritten(kAckTimeoutMs)) {
            return;
        }
        if (socket.bytesAvailable() == 0) {
            socket.waitForReadyRead(kAckTimeoutMs);
        }
        socket.disconnectFromServer();
    }

    void accept_pending() {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer,
                             [this, peer, buffer] { receive(peer, *buffer); });
            QTimer::singleShot(kReceiveTimeoutMs, peer, [peer] { peer->abort(); });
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
            peer->abort();
            return;
        }
        if (static_cast<std::uint64_t>(buffer.size()) < 4u + length) {
            return;
        }
        std::vector<std::string> args;
        std::string cwd;
        const bool ok = decode_message(buffer.mid(4, length), args, cwd);
        buffer.clear();
        if (!ok) {
            peer->abort();
            return;
        }
        peer->write(&kAck, 1);
        peer->flush();
        peer->disconnectFromServer();
        if (on_second_) {
            on_second_(args, cwd);
        }
    }

    QString name_;
    OnSecondInstance on_second_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace

std::unique_ptr<SingleInstance> make_single_instance(const std::string& key) {
    return std::make_unique<LocalSingleInstance>(key);
}

} // namespace ruvia::platform
