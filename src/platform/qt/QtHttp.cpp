#include "platform/qt/QtHttp.h"

#include "core/Log.h"
#include "platform/HttpResponseParser.h"
#include "platform/HttpText.h"
#include "platform/qt/Facilities.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <new>
#include <optional>

// The update requests' own HTTP/1.1 client over QSslSocket. QNetworkAccessManager reads a
// response head into memory without any bound and gives no hook to count its bytes (Qt 6.4),
// so an update server could make the shell hold gigabytes before the first body byte; here
// every byte of every head is counted against the request's bounds. One request per
// connection (Connection: close), no content coding asked for, redirects followed.
namespace ruvia::platform {
namespace {

constexpr qint64 kSocketBufferBytes = qint64{1} << 20;
constexpr int kMaxRedirects = 10;

std::string duration_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

/// One transfer (with its redirects), driven on the network thread; the caller waits on done.
struct Transfer {
    HttpRequest request;
    const std::function<void(std::string_view)>* on_chunk = nullptr;
    std::promise<Result<HttpResponse>> done;
    bool settled = false;
    QList<QSslCertificate> extra_ca;
    QObject* context = nullptr;

    QUrl url;
    int redirects = 0;
    QSslSocket* socket = nullptr;
    QTimer* stall = nullptr;
    QTimer* rate = nullptr;
    QTimer* total = nullptr;

    // The answer being read.
    std::optional<HttpResponseParser> parser;
    HttpResponse response;
    std::uint64_t received = 0;

    // The rate rule: (time, bytes received) about every tenth of the window.
    QElapsedTimer clock;
    qint64 body_started_ms = 0;
    std::deque<std::pair<qint64, std::uint64_t>> samples;
};

using TransferPtr = std::shared_ptr<Transfer>;

void close_socket(Transfer& t) {
    if (t.socket) {
        t.socket->disconnect();
        t.socket->abort();
        t.socket->deleteLater();
        t.socket = nullptr;
    }
}

// The timers' handlers hold the transfer: they go with it.
void drop_timers(Transfer& t) {
    for (QTimer** timer : {&t.stall, &t.rate, &t.total})
        if (*timer) {
            (*timer)->stop();
            (*timer)->deleteLater();
            *timer = nullptr;
        }
}

void settle(Transfer& t, Result<HttpResponse> result) {
    if (t.settled)
        return;
    t.settled = true;
    drop_timers(t);
    close_socket(t);
    t.done.set_value(std::move(result));
}

void fail(Transfer& t, std::string text) {
    settle(t, make_error(std::move(text)));
}

// ---- the request ------------------------------------------------------------------------

QByteArray host_field(const QUrl& url) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port();
    const bool default_port = (url.scheme() == QLatin1String("https") && port == 443) ||
                              (url.scheme() == QLatin1String("http") && port == 80);
    if (port != -1 && !default_port)
        host += ':' + QByteArray::number(port);
    return host;
}

QByteArray request_bytes(const Transfer& t) {
    QByteArray target =
        t.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray out = "GET " + target + " HTTP/1.1\r\nHost: " + host_field(t.url) + "\r\n";
    for (const auto& [name, value] : t.request.headers)
        out += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// The proxy QNetworkAccessManager would pick for the URL; a proxy that cannot tunnel is
// passed over.
QNetworkProxy proxy_for(const QUrl& url) {
    for (const QNetworkProxy& p : QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url)))
        if (p.type() == QNetworkProxy::NoProxy || p.type() == QNetworkProxy::HttpProxy ||
            p.type() == QNetworkProxy::Socks5Proxy)
            return p;
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

QSslConfiguration tls_configuration(const Transfer& t) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!t.extra_ca.isEmpty())
        ssl.addCaCertificates(t.extra_ca);
    if (t.request.accept_invalid_certs)
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    ssl.setAllowedNextProtocols({QByteArrayLiteral("http/1.1")});
    return ssl;
}

// A request may accept any certificate, or a valid one issued for another host name.
void accept_allowed_tls_errors(QSslSocket* socket, const HttpRequest& request) {
    const bool any_cert = request.accept_invalid_certs;
    const bool other_host = request.accept_invalid_hostnames;
    if (!any_cert && !other_host)
        return;
    QObject::connect(socket, &QSslSocket::sslErrors, socket,
                     [socket, any_cert](const QList<QSslError>& errors) {
                         if (!any_cert) {
                             for (const auto& e : errors)
                                 if (e.error() != QSslError::HostNameMismatch)
                                     return;
                         }
                         socket->ignoreSslErrors();
                     });
}

// ---- reading the answer -----------------------------------------------------------------

std::optional<std::string> field(const HttpResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
        if (http_name_is(n, name))
            return v;
    return std::nullopt;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void start_hop(const TransferPtr& t);

void follow_redirect(const TransferPtr& t, const std::string& location) {
    const QUrl next = t->url.resolved(QUrl::fromEncoded(QByteArray::fromStdString(location)));
    // A refused address goes into the log line as the log shows addresses: its query or
    // credentials may carry a token, and the server's bytes are not written as they came.
    const auto shown = [&] {
        return url_for_log(next.isValid() ? next.toEncoded().toStdString() : location);
    };
    if (!next.isValid() ||
        (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http"))) {
        fail(*t, "the answer redirects to an address that cannot be fetched: " + shown());
        return;
    }
    if (t->url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
        fail(*t, "the answer redirects from https to an insecure address: " + shown());
        return;
    }
    if (++t->redirects > kMaxRedirects) {
        fail(*t, "the answer redirects more than " + std::to_string(kMaxRedirects) + " times");
        return;
    }
    close_socket(*t);
    t->url = next;
    start_hop(t);
}

void start_rate_rule(const TransferPtr& t) {
    const auto window = t->request.rate_window;
    if (t->request.min_window_bytes == 0 || window.count() <= 0)
        return;
    t->body_started_ms = t->clock.elapsed();
    t->samples.assign(1, {t->body_started_ms, t->received});
    t->rate = new QTimer(t->context);
    t->rate->setInterval(std::max<qint64>(window.count() / 10, 1));
    QObject::connect(t->rate, &QTimer::timeout, t->context, [t, window] {
        const qint64 now = t->clock.elapsed();
        t->samples.emplace_back(now, t->received);
        // Keep the newest sample that is at least a window old at the front.
        while (t->samples.size() > 1 && t->samples[1].first <= now - window.count())
            t->samples.pop_front();
        if (now - t->body_started_ms < window.count())
            return;
        if (t->received - t->samples.front().second < t->request.min_window_bytes)
            fail(*t, "fewer than " + byte_size_text(t->request.min_window_bytes) +
                         " arrived in the last " + duration_text(window));
    });
    t->rate->start();
}

/// The head is whole: a redirect is followed, otherwise the body comes as the parser frames it.
void head_complete(const TransferPtr& t) {
    Transfer& x = *t;
    x.response.status = x.parser->status();
    x.response.headers = x.parser->take_fields();
    const int status = x.response.status;
    if (auto location = field(x.response, "Location"); is_redirect(status) && location) {
        follow_redirect(t, *location);
        return;
    }
    const std::uint64_t limit = x.request.max_body_bytes;
    if (const auto length = x.parser->length(); limit != 0 && length && *length > limit) {
        fail(x, "the answer announces " + std::to_string(*length) +
                    " bytes, more than the limit of " + std::to_string(limit) + " bytes");
        return;
    }
    if (x.request.on_head)
        x.request.on_head(status, x.response.headers);
    if (x.settled)
        return;
    if (x.stall)
        x.stall->start(); // from here on every body byte is progress
    start_rate_rule(t);
}

void deliver(Transfer& t, std::string_view bytes) {
    if (bytes.empty())
        return;
    if (t.stall)
        t.stall->start();
    t.received += static_cast<std::uint64_t>(bytes.size());
    const std::uint64_t limit = t.request.max_body_bytes;
    if (limit != 0 && t.received > limit) {
        fail(t, "the answer is larger than the limit of " + std::to_string(limit) + " bytes");
        return;
    }
    if (t.on_chunk && *t.on_chunk)
        (*t.on_chunk)(bytes);
    if (t.request.collect_body && !t.settled)
        t.response.body.append(bytes);
}

/// Everything that arrived, event by event, until it is used up or the transfer has ended.
void consume(const TransferPtr& t, std::string_view data) {
    Transfer& x = *t;
    // A redirect's new connection starts afresh: what is left here belongs to the old one.
    QSslSocket* const from = x.socket;
    while (!x.settled && x.socket && x.socket == from) {
        switch (x.parser->feed(data)) {
        case HttpResponseParser::Event::NeedMore:
            return;
        case HttpResponseParser::Event::Error:
            fail(x, x.parser->error());
            return;
        case HttpResponseParser::Event::Head:
            head_complete(t);
            break;
        case HttpResponseParser::Event::Body:
            deliver(x, x.parser->body());
            break;
        case HttpResponseParser::Event::Done:
            settle(x, std::move(x.response));
            return;
        }
    }
}

// The caller's callbacks run here, on the network thread's event loop: nothing they throw
// (memory running out above all) may reach that loop; it ends this transfer instead.
template <class F> void guarded(Transfer& t, F&& step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        fail(t, "not enough memory to receive the answer");
    } catch (const std::exception& e) {
        fail(t, std::string("the answer could not be received: ") + e.what());
    } catch (...) {
        fail(t, "the answer could not be received");
    }
}

void read_available(const TransferPtr& t) {
    if (!t->socket)
        return;
    const QByteArray data = t->socket->readAll();
    guarded(*t, [&] {
        consume(t, std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    });
}

/// The connection ended: the end of a body without a length, else the answer is cut short.
void connection_ended(const TransferPtr& t, const QString& why) {
    read_available(t);
    if (t->settled)
        return;
    if (t->parser->end_of_input()) {
        settle(*t, std::move(t->response));
        return;
    }
    fail(*t, why.toStdString());
}

void start_stall_timer(const TransferPtr& t) {
    const auto stall = t->request.stall_timeout;
    if (stall.count() <= 0)
        return;
    if (!t->stall) {
        t->stall = new QTimer(t->context);
        t->stall->setSingleShot(true);
        QObject::connect(t->stall, &QTimer::timeout, t->context, [t, stall] {
            if (t->parser->head_started())
                fail(*t, "the answer's head did not arrive within " + duration_text(stall));
            else
                fail(*t, "no data arrived for " + duration_text(stall));
        });
    }
    t->stall->setInterval(stall);
    t->stall->start();
}

void start_total_timer(const TransferPtr& t) {
    const auto total = t->request.total_timeout;
    if (total.count() <= 0)
        return;
    auto* timer = new QTimer(t->context);
    timer->setSingleShot(true);
    timer->setInterval(total);
    QObject::connect(timer, &QTimer::timeout, t->context, [t, total] {
        fail(*t, "the transfer took longer than " + duration_text(total));
    });
    t->total = timer;
    timer->start();
}

// Qt's own text for a proxy's 407 does not say who asked; the proxy's address does, and
// never its credentials.
std::string socket_error_text(const QSslSocket& socket, QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::ProxyAuthenticationRequiredError)
        return socket.errorString().toStdString();
    const QNetworkProxy proxy = socket.proxy();
    QString host = proxy.hostName();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return "the proxy " + host.toStdString() + ":" + std::to_string(proxy.port()) +
           " refused the request: it requires authentication";
}

/// One request of the transfer: the first, or one after a redirect.
void start_hop(const TransferPtr& t) {
    Transfer& x = *t;
    x.parser.emplace(x.request.max_head_bytes, x.request.max_head_fields);
    x.response = HttpResponse{};
    auto* socket = new QSslSocket(x.context);
    x.socket = socket;
    socket->setReadBufferSize(kSocketBufferBytes);
    socket->setProxy(proxy_for(x.url));
    const bool tls = x.url.scheme() == QLatin1String("https");
    if (tls) {
        socket->setSslConfiguration(tls_configuration(x));
        accept_allowed_tls_errors(socket, x.request);
    }
    const QByteArray request = request_bytes(x);
    auto send = [socket, request] { socket->write(request); };
    QObject::connect(socket, tls ? &QSslSocket::encrypted : &QSslSocket::connected, socket, send);
    QObject::connect(socket, &QSslSocket::readyRead, socket, [t] { read_available(t); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, [t, socket] {
        if (t->socket == socket)
            connection_ended(t, QStringLiteral("the connection closed before the answer was "
                                               "complete"));
    });
    QObject::connect(socket, &QSslSocket::errorOccurred, socket,
                     [t, socket](QAbstractSocket::SocketError error) {
                         if (t->socket != socket)
                             return;
                         if (error == QAbstractSocket::RemoteHostClosedError)
                             connection_ended(t, QStringLiteral("the connection closed before "
                                                                "the answer was complete"));
                         else
                             fail(*t, socket_error_text(*socket, error));
                     });
    start_stall_timer(t);
    const quint16 port = static_cast<quint16>(x.url.port(tls ? 443 : 80));
    if (tls)
        socket->connectToHostEncrypted(x.url.host(), port);
    else
        socket->connectToHost(x.url.host(), port);
}

class QtHttp final : public Http {
  public:
    explicit QtHttp(QList<QSslCertificate> extra_ca) : extra_ca_(std::move(extra_ca)) {
        thread_.setObjectName(QStringLiteral("ruvia-network"));
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }

    ~QtHttp() override {
        QMetaObject::invokeMethod(
            context_,
            [this] {
                // A socket aborted while it is destroyed still signals: nobody may hear it.
                for (QSslSocket* s : context_->findChildren<QSslSocket*>())
                    s->disconnect();
                delete context_;
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    Result<HttpResponse> get(const HttpRequest& request,
                             const std::function<void(std::string_view)>& on_chunk) override {
        if (QThread::currentThread() == &thread_)
            return make_error("the HTTP client cannot wait on its own network thread");
        auto transfer = std::make_shared<Transfer>();
        transfer->request = request;
        transfer->on_chunk = &on_chunk;
        transfer->extra_ca = extra_ca_;
        transfer->context = context_;
        auto result = transfer->done.get_future();
        auto start_there = [transfer] { start(transfer); };
        QMetaObject::invokeMethod(context_, std::move(start_there), Qt::QueuedConnection);
        transfer.reset(); // from here on the network thread owns it
        try {
            return result.get();
        } catch (const std::future_error&) {
            // The client was destroyed (the application is ending) while this transfer ran.
            return make_error("the HTTP client was shut down during the transfer");
        }
    }

  private:
    static void start(const TransferPtr& t) {
        t->url = QUrl::fromEncoded(QByteArray::fromStdString(t->request.url), QUrl::StrictMode);
        if (!t->url.isValid()) {
            // Qt's text goes on with the whole address, query included; it may carry a token.
            const QString reason =
                t->url.errorString().section(QStringLiteral("; source was"), 0, 0);
            fail(*t, "invalid URL: " + reason.toStdString());
            return;
        }
        if (t->url.scheme() != QLatin1String("https") && t->url.scheme() != QLatin1String("http")) {
            fail(*t, "unsupported URL scheme: " + t->url.scheme().toStdString());
            return;
        }
        t->clock.start();
        start_total_timer(t);
        start_hop(t);
    }

    QThread thread_;
    QObject* context_ = nullptr; // lives on thread_; owns the transfers' sockets and timers
    QList<QSslCertificate> extra_ca_;
};

} // namespace

std::unique_ptr<Http> make_http() {
    return std::make_unique<QtHttp>(QList<QSslCertificate>{});
}

std::unique_ptr<Http> make_http_with_ca(const std::string& ca_pem) {
    return std::make_unique<QtHttp>(
        QSslCertificate::fromData(QByteArray::fromStdString(ca_pem), QSsl::Pem));
}

} // namespace ruvia::platform
