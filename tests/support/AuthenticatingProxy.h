#pragma once
// An HTTP proxy on 127.0.0.1 that asks for Basic sign-in (407) before it opens a CONNECT
// tunnel, as corporate proxies do. Every tunnel leads to one loopback port, whatever host the
// client named, so the organisation's server can stay on loopback behind it.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QTcpServer;

namespace ruvia::test {

struct ProxyRequest {
    QByteArray target;        ///< "host:port" of the CONNECT line
    QByteArray authorization; ///< the Proxy-Authorization header as sent, empty when absent
};

class AuthenticatingProxy final : public QObject {
    Q_OBJECT
  public:
    AuthenticatingProxy(QByteArray user, QByteArray password, QString realm,
                        QObject* parent = nullptr);
    ~AuthenticatingProxy() override;

    /// Listens on a free loopback port; tunnels go to 127.0.0.1:tunnel_port.
    bool listen(quint16 tunnel_port);
    quint16 port() const;
    QList<ProxyRequest> requests() const { return requests_; }

  private:
    void on_connection();

    QByteArray expected_;
    QString realm_;
    quint16 tunnel_port_ = 0;
    std::unique_ptr<QTcpServer> server_;
    QList<ProxyRequest> requests_;
};

} // namespace ruvia::test
