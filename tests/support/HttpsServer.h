#pragma once
// A programmable HTTPS/1.1 server on 127.0.0.1 that plays a web server in tests: each path
// gets a fixed answer or a handler, every request is recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;

namespace ruvia::test {

struct HttpRequest {
    QByteArray method;
    QString target; ///< as sent: path and query
    QString path;   ///< without the query
    QString query;
    QList<QPair<QByteArray, QByteArray>> headers; ///< names in lower case
    QByteArray body;
    /// What the client presented during the handshake (null when it sent none or was not
    /// asked: see HttpsServer::ask_for_client_certificates).
    QSslCertificate client_certificate;

    /// The first header of that (case-insensitive) name, empty when absent.
    QByteArray header(const QByteArray& name) const;
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delay_ms = 0; ///< the answer is sent this long after the request arrived

    static HttpResponse html(const QByteArray& body, int status = 200);
    static HttpResponse redirect(const QByteArray& location, int status = 302);
    HttpResponse& with_header(const QByteArray& name, const QByteArray& value);
};

class HttpsServer final : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpsServer(QObject* parent = nullptr);
    ~HttpsServer() override;

    /// From the next listen() on, the handshake asks the client for a certificate and goes on
    /// without one as well (as a server that answers "no certificate" with a page of its own);
    /// the certificate is not checked here, handlers compare it.
    void ask_for_client_certificates(bool ask) { ask_for_client_certificates_ = ask; }
    /// Listens on 127.0.0.1 (port 0: any free port) with this certificate and key.
    bool listen(const QSslCertificate& certificate, const QSslKey& key, quint16 port = 0);
    quint16 port() const;
    /// Stops listening and drops every open connection, as a server that went away; listen()
    /// again (the same port, any certificate) brings it back.
    void close();

    /// The same answer for every request to path (any method); replaces an earlier route.
    void set_response(const QString& path, const HttpResponse& response);
    void set_handler(const QString& path, Handler handler);
    /// Paths without a route get 404.
    void clear_routes();

    QList<HttpRequest> requests() const { return requests_; }
    QList<HttpRequest> requests_for(const QString& path) const;
    void clear_requests() { requests_.clear(); }

  Q_SIGNALS:
    void request_received(const ruvia::test::HttpRequest& request);

  private:
    struct Connection;
    void on_connection();
    void serve(Connection* c);

    std::unique_ptr<QSslServer> server_;
    QHash<QString, Handler> routes_;
    QList<HttpRequest> requests_;
    quint16 last_port_ = 0;
    bool ask_for_client_certificates_ = false;
};

} // namespace ruvia::test
