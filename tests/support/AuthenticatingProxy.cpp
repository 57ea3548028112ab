#include "support/AuthenticatingProxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace ruvia::test {

AuthenticatingProxy::AuthenticatingProxy(QByteArray user, QByteArray password, QString realm,
                                         QObject* parent)
    : QObject(parent), expected_("Basic " + QByteArray(user + ':' + password).toBase64()),
      realm_(std::move(realm)), server_(std::make_unique<QTcpServer>()) {
    connect(server_.get(), &QTcpServer::newConnection, this, &AuthenticatingProxy::on_connection);
}

AuthenticatingProxy::~AuthenticatingProxy() = default;

bool AuthenticatingProxy::listen(quint16 tunnel_port) {
    tunnel_port_ = tunnel_port;
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 AuthenticatingProxy::port() const {
    return server_->serverPort();
}

void AuthenticatingProxy::on_connection() {
    while (server_->hasPendingConnections()) {
        QPointer<QTcpSocket> client = server_->nextPendingConnection();
        auto buffer = std::make_shared<QByteArray>();
        auto tunnel = std::make_shared<QPointer<QTcpSocket>>();
        connect(client, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QIODevice::readyRead, this, [this, client, buffer, tunnel] {
            if (!client) {
                return;
            }
            if (*tunnel) {
                (*tunnel)->write(client->readAll());
                return;
            }
            *buffer += client->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            ProxyRequest request;
            request.target = first.value(1);
            for (const QByteArray& raw : lines.mid(1)) {
                const QByteArray line = raw.trimmed();
                if (line.toLower().startsWith("proxy-authorization:")) {
                    request.authorization = line.mid(line.indexOf(':') + 1).trimmed();
                }
            }
            const QByteArray rest = buffer->mid(end + 4);
            buffer->clear();
            requests_.append(request);
            if (first.value(0) != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            if (request.authorization != expected_) {
                client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"" +
                              realm_.toUtf8() +
                              "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            auto* upstream = new QTcpSocket(client);
            *tunnel = upstream;
            connect(upstream, &QAbstractSocket::connected, client, [client, upstream, rest] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty()) {
                    upstream->write(rest);
                }
            });
            connect(upstream, &QIODevice::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            connect(upstream, &QAbstractSocket::disconnected, client,
                    [client] { client->disconnectFromHost(); });
            connect(client, &QAbstractSocket::disconnected, upstream,
                    [upstream] { upstream->disconnectFromHost(); });
            upstream->connectToHost(QHostAddress::LocalHost, tunnel_port_);
        });
    }
}

} // namespace ruvia::test
