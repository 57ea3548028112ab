#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTcpServer>

namespace ruvia::test {

/// A tiny HTTP/1.1 server on 127.0.0.1 for web-view tests: fixed answers by path (query
/// ignored), one request per connection.
class LoopbackHttpServer final : public QTcpServer {
    Q_OBJECT
  public:
    struct Answer {
        int status = 200;
        QByteArray content_type = "text/html; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    explicit LoopbackHttpServer(QObject* parent = nullptr);

    bool start();
    void route(const QByteArray& path, Answer answer) { routes_[path] = std::move(answer); }
    /// http://127.0.0.1:<port><path>
    QByteArray url(const QByteArray& path) const;
    QList<QByteArray> requested() const { return requested_; }
    /// The value of a request header in the last request for path (query included).
    QByteArray last_header(const QByteArray& path, const QByteArray& name) const;

  private:
    void serve(class QTcpSocket* socket);

    QMap<QByteArray, Answer> routes_;
    QList<QByteArray> requested_;
    QMap<QByteArray, QByteArray> heads_; ///< request path → its header block
};

} // namespace ruvia::test
