#include "update/UpdateServer.h"

#include "platform/qt/QtHttp.h"
#include "update/UpdateTestSupport.h"

#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>

namespace update_test {

UpdateServer::UpdateServer(const QSslCertificate& cert, const QSslKey& key)
    : cert_(cert), key_(key) {}

UpdateServer::~UpdateServer() {
    if (!thread_.isRunning())
        return;
    QThread* home = QThread::currentThread();
    QMetaObject::invokeMethod(
        this,
        [this, home] {
            close();
            qDeleteAll(findChildren<QSslSocket*>());
            moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

quint16 UpdateServer::start() {
    thread_.start();
    moveToThread(&thread_);
    QMetaObject::invokeMethod(
        this,
        [this] {
            listen(QHostAddress::LocalHost, 0);
            port_ = serverPort();
        },
        Qt::BlockingQueuedConnection);
    return port_;
}

void UpdateServer::set_route(const QByteArray& path, const Route& route) {
    QMutexLocker lock(&mutex_);
    routes_.insert(path, route);
}

QList<SeenRequest> UpdateServer::requests() const {
    QMutexLocker lock(&mutex_);
    return seen_;
}

int UpdateServer::hits(const QByteArray& path_prefix) const {
    QMutexLocker lock(&mutex_);
    int n = 0;
    for (const auto& r : seen_)
        n += r.target.startsWith(path_prefix) ? 1 : 0;
    return n;
}

QString UpdateServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path);
}

void UpdateServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(cert_);
    conf.setPrivateKey(key_);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    conf.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    socket->setSslConfiguration(conf);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const int end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer->left(end);
        buffer->remove(0, end + 4);
        answer(socket, head);
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    socket->startServerEncryption();
}

void UpdateServer::answer(QSslSocket* socket, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    SeenRequest seen;
    seen.target = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            seen.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                lines[i].mid(colon + 1).trimmed());
    }
    Route route;
    {
        QMutexLocker lock(&mutex_);
        seen_.append(seen);
        QByteArray path = seen.target;
        route =
            routes_.value(path, Route{404, QByteArrayLiteral("not found"), {}, 0, false, false});
    }
    auto send = [socket, route] {
        if (route.drop) {
            socket->disconnectFromHost();
            return;
        }
        if (!route.raw_prefix.isEmpty() || !route.raw_pump.isEmpty()) {
            socket->write(route.raw_prefix);
            if (route.raw_pump.isEmpty())
                return;
            auto* pump = new QTimer(socket);
            QObject::connect(pump, &QTimer::timeout, socket, [socket, route] {
                while (socket->bytesToWrite() < (1 << 20)) {
                    socket->write(route.raw_pump);
                    if (route.pump_ms > 0)
                        break;
                }
            });
            pump->start(route.pump_ms > 0 ? route.pump_ms : 1);
            return;
        }
        const bool unsized = route.no_length || route.endless;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        for (const auto& [name, value] : route.headers)
            out += name + ": " + value + "\r\n";
        if (!unsized)
            out += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        out += route.truncate || unsized ? QByteArray("Connection: close\r\n\r\n")
                                         : QByteArray("\r\n");
        if (route.endless) {
            socket->write(out);
            auto* pump = new QTimer(socket);
            QObject::connect(pump, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < (1 << 20))
                    socket->write(QByteArray(64 * 1024, 'x'));
            });
            pump->start(1);
            return;
        }
        if (route.trickle_ms > 0 || route.stall_after >= 0) {
            socket->write(out);
            const QByteArray body =
                route.stall_after >= 0 ? route.body.left(route.stall_after) : route.body;
            if (route.trickle_ms <= 0) {
                socket->write(body);
                return; // and then nothing, with the connection open
            }
            auto* pump = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            const int step = std::max(route.trickle_bytes, 1);
            QObject::connect(pump, &QTimer::timeout, socket, [socket, pump, body, sent, step] {
                if (*sent >= body.size()) {
                    pump->stop();
                    return;
                }
                socket->write(body.mid(*sent, step));
                *sent += step;
            });
            pump->start(route.trickle_ms);
            return;
        }
        out += route.truncate ? route.body.left(route.body.size() / 2) : route.body;
        socket->write(out);
        if (route.truncate || route.no_length) {
            socket->flush();
            QTimer::singleShot(50, socket, [socket] { socket->disconnectFromHost(); });
        }
    };
    if (route.delay_ms > 0)
        QTimer::singleShot(route.delay_ms, socket, send);
    else
        send();
}

TestPki make_test_pki(const QString& dir) {
    TestPki pki;
    const QString openssl = QStringLiteral("openssl");
    auto ok = [&](const QStringList& args) { return run(openssl, args, dir).exit_code == 0; };
    write_file(dir + QStringLiteral("/leaf.ext"),
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage="
               "serverAuth\nbasicConstraints=CA:FALSE\n");
    write_file(dir + QStringLiteral("/wrong.ext"),
               "subjectAltName=DNS:other.example\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:"
               "FALSE\n");
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};
    if (!ok(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=RUVIA Update Test CA"),
                        QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
        return pki;
    if (!ok(QStringList{QStringLiteral("req")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("leaf.key"),
                        QStringLiteral("-out"), QStringLiteral("leaf.csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=127.0.0.1")}))
        return pki;
    // The wrong-host leaf names other.example in its subject too: Qt also matches the CN.
    if (!ok({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"),
             QStringLiteral("leaf.key"), QStringLiteral("-out"), QStringLiteral("wrong.csr"),
             QStringLiteral("-subj"), QStringLiteral("/CN=other.example")}))
        return pki;
    for (const char* name : {"leaf", "wrong"}) {
        if (!ok({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 QLatin1String(name) + QStringLiteral(".csr"), QStringLiteral("-CA"),
                 QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-out"), QLatin1String(name) + QStringLiteral(".pem"),
                 QStringLiteral("-extfile"), QLatin1String(name) + QStringLiteral(".ext")}))
            return pki;
    }
    pki.leaf = QSslCertificate(read_file(dir + QStringLiteral("/leaf.pem")), QSsl::Pem);
    pki.wrong_host = QSslCertificate(read_file(dir + QStringLiteral("/wrong.pem")), QSsl::Pem);
    pki.key = QSslKey(read_file(dir + QStringLiteral("/leaf.key")), QSsl::Ec, QSsl::Pem);
    if (pki.leaf.isNull() || pki.wrong_host.isNull() || pki.key.isNull())
        return pki;
    pki.ca_pem = read_file(dir + QStringLiteral("/ca.pem"));
    return pki;
}

QString ServerFixture::set_up() {
    if (!dir.isValid())
        return QStringLiteral("cannot make a temporary folder");
    pki = make_test_pki(dir.path());
    if (pki.ca_pem.isEmpty())
        return QStringLiteral("openssl could not make the test certificates");
    pubkey = make_minisign_key(dir.path(), QStringLiteral("release"));
    if (pubkey.empty())
        return QStringLiteral("minisign could not make the release key");
    server = std::make_unique<UpdateServer>(pki.leaf, pki.key);
    if (server->start() == 0)
        return QStringLiteral("the update server cannot listen");
    http = ruvia::platform::make_http_with_ca(to_std(pki.ca_pem));
    return {};
}

void ServerFixture::tear_down() {
    http.reset();
    server.reset();
}

ruvia::Status RenamingLauncher::start_installer(const std::string&, const std::string&) {
    return ruvia::make_error("not here");
}

ruvia::Status RenamingLauncher::replace_program(const std::filesystem::path& staged,
                                                const std::filesystem::path& target,
                                                std::chrono::milliseconds,
                                                std::chrono::milliseconds, std::function<bool()>) {
    ++replaced;
    std::error_code ec;
    std::filesystem::rename(staged, target, ec);
    return ec ? ruvia::Status(ruvia::make_error(ec.message())) : ruvia::Status{};
}

ruvia::update::InstallEnvironment windows_install_environment(const std::filesystem::path& root,
                                                              std::atomic<int>& started,
                                                              std::string* params) {
    ruvia::update::InstallEnvironment env;
    env.temp_root = root;
    env.system_root = "C:\\Windows";
    env.windows.start = [&started, params](const std::string&, const std::string& p) {
        ++started;
        if (params)
            *params = p;
        return ruvia::Status{};
    };
    env.windows.unpack = [](std::string_view, const std::filesystem::path&) {
        return ruvia::Status{};
    };
    env.windows.exit_process = [](int) {};
    return env;
}

ruvia::update::BuildInputs windows_build(const char* current) {
    ruvia::update::BuildInputs in;
    in.current_version = ruvia::update::SemVer::parse(current).value();
    in.executable_path = std::filesystem::path("/opt/ruvia/ruvia-desktop");
    in.app_name = "RUVIA";
    in.os_name = "windows";
    in.package_kind = ruvia::update::PackageKind::Nsis;
    return in;
}

} // namespace update_test
