#include "LoopbackHttpServer.h"

#include <QTcpSocket>

namespace ruvia::test {

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QTcpServer(parent) {
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool LoopbackHttpServer::start() {
    return listen(QHostAddress::LocalHost, 0);
}

QByteArray LoopbackHttpServer::url(const QByteArray& path) const {
    return "http://127.0.0.1:" + QByteArray::number(serverPort()) + path;
}

QByteArray LoopbackHttpServer::last_header(const QByteArray& path, const QByteArray& name) const {
    const QList<QByteArray> lines = heads_.value(path).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

void LoopbackHttpServer::serve(QTcpSocket* socket) {
    if (!socket->canReadLine() || socket->property("served").toBool()) {
        return;
    }
    const QByteArray buffered = socket->peek(64 * 1024);
    if (!buffered.contains("\r\n\r\n")) {
        return;
    }
    socket->setProperty("served", true);
    const QList<QByteArray> request_line = socket->readLine().trimmed().split(' ');
    QByteArray path = request_line.size() > 1 ? request_line[1] : QByteArray("/");
    requested_.append(path);
    const qsizetype head_end = buffered.indexOf("\r\n\r\n");
    heads_[path] = buffered.left(head_end);
    if (const qsizetype q = path.indexOf('?'); q >= 0) {
        path.truncate(q);
    }
    Answer answer;
    if (auto it = routes_.constFind(path); it != routes_.constEnd()) {
        answer = *it;
    } else {
        answer.status = 404;
        answer.content_type = "text/plain";
        answer.body = "not found";
    }
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
    reply += "Content-Type: " + answer.content_type + "\r\n";
    reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    reply += "Cache-Control: no-store\r\nConnection: close\r\n";
    for (const auto& [name, value] : answer.headers) {
        reply += name + ": " + value + "\r\n";
    }
    reply += "\r\n" + answer.body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace ruvia::test
