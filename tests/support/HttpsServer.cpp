#include "support/HttpsServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace ruvia::test {

QByteArray HttpRequest::header(const QByteArray& name) const {
    const QByteArray lower = name.toLower();
    for (const auto& h : headers) {
        if (h.first == lower) {
            return h.second;
        }
    }
    return {};
}

HttpResponse HttpResponse::html(const QByteArray& body, int status) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")));
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray& location, int status) {
    HttpResponse r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

HttpResponse& HttpResponse::with_header(const QByteArray& name, const QByteArray& value) {
    headers.append(qMakePair(name, value));
    return *this;
}

struct HttpsServer::Connection {
    QPointer<QSslSocket> socket;
    QByteArray buffer;
    bool busy = false;
};

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

HttpsServer::HttpsServer(QObject* parent)
    : QObject(parent), server_(std::make_unique<QSslServer>()) {
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this,
            &HttpsServer::on_connection);
}

HttpsServer::~HttpsServer() = default;

bool HttpsServer::listen(const QSslCertificate& certificate, const QSslKey& key, quint16 port) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(ask_for_client_certificates_ ? QSslSocket::QueryPeer
                                                          : QSslSocket::VerifyNone);
    server_->setSslConfiguration(config);
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        return false;
    }
    last_port_ = server_->serverPort();
    return true;
}

quint16 HttpsServer::port() const {
    return server_->isListening() ? server_->serverPort() : last_port_;
}

void HttpsServer::close() {
    last_port_ = server_->serverPort();
    server_->close();
    for (QSslSocket* socket : server_->findChildren<QSslSocket*>()) {
        socket->abort();
        socket->deleteLater();
    }
}

void HttpsServer::set_response(const QString& path, const HttpResponse& response) {
    routes_.insert(path, [response](const HttpRequest&) { return response; });
}

void HttpsServer::set_handler(const QString& path, Handler handler) {
    routes_.insert(path, std::move(handler));
}

void HttpsServer::clear_routes() {
    routes_.clear();
}

QList<HttpRequest> HttpsServer::requests_for(const QString& path) const {
    QList<HttpRequest> out;
    for (const HttpRequest& r : requests_) {
        if (r.path == path) {
            out.append(r);
        }
    }
    return out;
}

void HttpsServer::on_connection() {
    while (server_->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
        if (!socket) {
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connect(socket, &QIODevice::readyRead, this, [this, connection] {
            if (connection->socket) {
                connection->buffer += connection->socket->readAll();
                serve(connection.get());
            }
        });
        // The lambda above keeps the connection record alive as long as the socket lives.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connection->buffer += socket->readAll();
        serve(connection.get());
    }
}

void HttpsServer::serve(Connection* c) {
    while (!c->busy && c->socket) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        HttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = QString::fromUtf8(first.value(1));
        const qsizetype q = request.target.indexOf(QLatin1Char('?'));
        request.path = q < 0 ? request.target : request.target.left(q);
        request.query = q < 0 ? QString() : request.target.mid(q + 1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                continue;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name == "content-length") {
                length = value.toLongLong();
            }
        }
        if (c->buffer.size() < end + 4 + length) {
            return;
        }
        request.body = c->buffer.mid(end + 4, length);
        request.client_certificate = c->socket->peerCertificate();
        c->buffer.remove(0, end + 4 + length);
        requests_.append(request);
        Q_EMIT request_received(request);

        const auto route = routes_.constFind(request.path);
        HttpResponse response = route != routes_.cend()
                                    ? (*route)(request)
                                    : HttpResponse::html("<!doctype html><title>404</title>", 404);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                         reason(response.status) + "\r\n";
        bool has_type = false;
        for (const auto& h : response.headers) {
            out += h.first + ": " + h.second + "\r\n";
            has_type = has_type || h.first.toLower() == "content-type";
        }
        if (!has_type && !response.body.isEmpty()) {
            out += "Content-Type: text/plain; charset=utf-8\r\n";
        }
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Cache-Control: no-store\r\n\r\n";
        if (request.method != "HEAD") {
            out += response.body;
        }
        c->busy = true;
        QPointer<QSslSocket> socket = c->socket;
        auto send = [this, c, socket, out] {
            if (!socket) {
                return;
            }
            socket->write(out);
            c->busy = false;
            serve(c);
        };
        if (response.delay_ms > 0) {
            QTimer::singleShot(response.delay_ms, socket, send);
            return;
        }
        send();
    }
}

} // namespace ruvia::test
