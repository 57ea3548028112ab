#include "platform/qt/QtHttp.h"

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
#include <cctype>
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
// A chunk-size line: hexadecimal digits and extensions, far below this in practice.
constexpr qsizetype kMaxChunkLineBytes = 4096;

std::string to_std(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string duration_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string size_text(std::uint64_t bytes) {
    return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                             : std::to_string(bytes) + " bytes";
}

bool is_token(QByteArrayView name) {
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    if (name.isEmpty())
        return false;
    for (char c : name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && extra.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

/// One transfer (with its redirects), driven on the network thread; the caller waits on done.
struct Transfer {
    enum class Stage { Status, Fields, Body, ChunkSize, ChunkData, ChunkEnd, Trailers };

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
    Stage stage = Stage::Status;
    HttpResponse response;
    QByteArray line; // the unfinished line of the head or of a chunk size
    std::size_t head_bytes = 0;
    bool head_seen = false; // a byte of this hop's head arrived
    bool head_done = false;
    std::optional<std::uint64_t> length; // Content-Length
    bool chunked = false;
    std::uint64_t left = 0; // of the length or of the chunk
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

std::string head_too_large_text(const Transfer& t) {
    return "the answer's head is larger than " + size_text(t.request.max_head_bytes);
}

/// Takes the next line of the head from data (without its line end) once it is whole; every
/// byte counts against the head's bound.
std::optional<QByteArray> take_head_line(Transfer& t, QByteArrayView& data) {
    const qsizetype end = data.indexOf('\n');
    const qsizetype take = end < 0 ? data.size() : end + 1;
    t.head_bytes += static_cast<std::size_t>(take);
    if (take > 0)
        t.head_seen = true;
    if (t.head_bytes > t.request.max_head_bytes) {
        fail(t, head_too_large_text(t));
        return std::nullopt;
    }
    t.line.append(data.first(take));
    data = data.sliced(take);
    if (end < 0)
        return std::nullopt;
    QByteArray whole = std::move(t.line);
    t.line.clear();
    whole.chop(1);
    if (whole.endsWith('\r'))
        whole.chop(1);
    return whole;
}

bool read_status_line(Transfer& t, const QByteArray& line) {
    // "HTTP/1.x NNN reason"
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[8] != ' ' ||
        (line.size() > 12 && line[12] != ' ')) {
        fail(t, "the answer is not an HTTP/1.1 answer");
        return false;
    }
    bool ok = false;
    const int status = line.mid(9, 3).toInt(&ok);
    if (!ok || status < 100) {
        fail(t, "the answer is not an HTTP/1.1 answer");
        return false;
    }
    t.response = HttpResponse{};
    t.response.status = status;
    return true;
}

bool read_field_line(Transfer& t, const QByteArray& line) {
    if ((line.startsWith(' ') || line.startsWith('\t')) && !t.response.headers.empty()) {
        // An obsolete folded line continues the previous field.
        t.response.headers.back().second += ' ' + to_std(line.trimmed());
        return true;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !is_token(QByteArrayView(line).first(colon))) {
        fail(t, "the answer's head has a malformed field");
        return false;
    }
    if (t.response.headers.size() >= t.request.max_head_fields) {
        fail(t, "the answer's head has more than " + std::to_string(t.request.max_head_fields) +
                    " fields");
        return false;
    }
    t.response.headers.emplace_back(to_std(line.left(colon)),
                                    to_std(line.mid(colon + 1).trimmed()));
    return true;
}

std::optional<std::string> field(const HttpResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers) {
        if (n.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < n.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(n[i])) ==
                   std::tolower(static_cast<unsigned char>(name[i]));
        if (same)
            return v;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> decimal(std::string_view v) {
    if (v.empty() || v.size() > 19)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void start_hop(const TransferPtr& t);

void follow_redirect(const TransferPtr& t, const std::string& location) {
    const QUrl next = t->url.resolved(QUrl::fromEncoded(QByteArray::fromStdString(location)));
    if (!next.isValid() ||
        (next.scheme() != QLatin1String("https") && next.scheme() != QLatin1String("http"))) {
        fail(*t, "the answer redirects to an address that cannot be fetched: " + location);
        return;
    }
    if (t->url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https")) {
        fail(*t, "the answer redirects from https to an insecure address: " + location);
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
            fail(*t, "fewer than " + size_text(t->request.min_window_bytes) +
                         " arrived in the last " + duration_text(window));
    });
    t->rate->start();
}

/// The head is whole: a redirect is followed, otherwise the body's framing is known.
void head_complete(const TransferPtr& t) {
    Transfer& x = *t;
    const int status = x.response.status;
    if (auto location = field(x.response, "Location"); is_redirect(status) && location) {
        follow_redirect(t, *location);
        return;
    }
    x.head_done = true;
    const auto coding = field(x.response, "Transfer-Encoding");
    x.chunked =
        coding && QByteArray::fromStdString(*coding).trimmed().toLower().endsWith("chunked");
    if (!x.chunked)
        if (auto value = field(x.response, "Content-Length")) {
            auto n = decimal(*value);
            if (!n) {
                fail(x, "the answer's Content-Length is not a number");
                return;
            }
            x.length = n;
            x.left = *n;
        }
    const std::uint64_t limit = x.request.max_body_bytes;
    if (limit != 0 && x.length && *x.length > limit) {
        fail(x, "the answer announces " + std::to_string(*x.length) +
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
    const bool no_body = status == 204 || status == 304 || (x.length && *x.length == 0);
    if (no_body) {
        settle(x, std::move(x.response));
        return;
    }
    x.stage = x.chunked ? Transfer::Stage::ChunkSize : Transfer::Stage::Body;
}

void deliver(Transfer& t, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    t.received += static_cast<std::uint64_t>(bytes.size());
    const std::uint64_t limit = t.request.max_body_bytes;
    if (limit != 0 && t.received > limit) {
        fail(t, "the answer is larger than the limit of " + std::to_string(limit) + " bytes");
        return;
    }
    const std::string_view view(bytes.data(), static_cast<std::size_t>(bytes.size()));
    if (t.on_chunk && *t.on_chunk)
        (*t.on_chunk)(view);
    if (t.request.collect_body && !t.settled)
        t.response.body.append(view);
}

// A chunk-size line: bounded on its own, and (like trailers) not body bytes.
std::optional<QByteArray> take_chunk_line(Transfer& t, QByteArrayView& data) {
    const qsizetype end = data.indexOf('\n');
    const qsizetype take = end < 0 ? data.size() : end + 1;
    if (t.line.size() + take > kMaxChunkLineBytes) {
        fail(t, "the answer has a chunk-size line longer than " +
                    std::to_string(kMaxChunkLineBytes) + " bytes");
        return std::nullopt;
    }
    t.line.append(data.first(take));
    data = data.sliced(take);
    if (end < 0)
        return std::nullopt;
    QByteArray whole = std::move(t.line);
    t.line.clear();
    return whole.trimmed();
}

void read_chunked(const TransferPtr& t, QByteArrayView& data) {
    Transfer& x = *t;
    switch (x.stage) {
    case Transfer::Stage::ChunkSize: {
        auto line = take_chunk_line(x, data);
        if (!line)
            return;
        const qsizetype semicolon = line->indexOf(';');
        bool ok = false;
        const qulonglong size =
            line->left(semicolon < 0 ? line->size() : semicolon).trimmed().toULongLong(&ok, 16);
        if (!ok) {
            fail(x, "the answer has a malformed chunk size");
            return;
        }
        x.left = size;
        // Trailers, after the last chunk, count against the head's bound.
        x.stage = size == 0 ? Transfer::Stage::Trailers : Transfer::Stage::ChunkData;
        return;
    }
    case Transfer::Stage::ChunkData: {
        const auto take = static_cast<qsizetype>(
            std::min<std::uint64_t>(x.left, static_cast<std::uint64_t>(data.size())));
        deliver(x, data.first(take));
        data = data.sliced(take);
        x.left -= static_cast<std::uint64_t>(take);
        if (x.left == 0)
            x.stage = Transfer::Stage::ChunkEnd;
        return;
    }
    case Transfer::Stage::ChunkEnd: {
        auto line = take_chunk_line(x, data);
        if (!line)
            return;
        if (!line->isEmpty()) {
            fail(x, "the answer has a malformed chunk");
            return;
        }
        x.stage = Transfer::Stage::ChunkSize;
        return;
    }
    case Transfer::Stage::Trailers: {
        auto line = take_head_line(x, data);
        if (!line)
            return;
        if (line->isEmpty())
            settle(x, std::move(x.response));
        return;
    }
    default:
        return;
    }
}

/// Everything that arrived, step by step, until it is used up or the transfer has ended.
void consume(const TransferPtr& t, QByteArrayView data) {
    Transfer& x = *t;
    // A redirect's new connection starts afresh: what is left here belongs to the old one.
    QSslSocket* const from = x.socket;
    while (!x.settled && !data.isEmpty() && x.socket && x.socket == from) {
        switch (x.stage) {
        case Transfer::Stage::Status:
        case Transfer::Stage::Fields: {
            auto line = take_head_line(x, data);
            if (!line)
                break;
            if (x.stage == Transfer::Stage::Status) {
                if (read_status_line(x, *line))
                    x.stage = Transfer::Stage::Fields;
            } else if (!line->isEmpty()) {
                read_field_line(x, *line);
            } else if (x.response.status < 200) {
                // An interim answer (100 Continue, 103 Early Hints): the real one follows, and
                // its head shares the bound.
                x.stage = Transfer::Stage::Status;
            } else {
                head_complete(t);
            }
            break;
        }
        case Transfer::Stage::Body: {
            const auto take = x.length ? static_cast<qsizetype>(std::min<std::uint64_t>(
                                             x.left, static_cast<std::uint64_t>(data.size())))
                                       : data.size();
            deliver(x, data.first(take));
            data = data.sliced(take);
            if (x.length) {
                x.left -= static_cast<std::uint64_t>(take);
                if (x.left == 0)
                    settle(x, std::move(x.response));
            }
            break;
        }
        default:
            read_chunked(t, data);
            break;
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
    if (!data.isEmpty() && t->head_done && t->stall)
        t->stall->start();
    guarded(*t, [&] { consume(t, data); });
}

/// The connection ended: the end of a body without a length, else the answer is cut short.
void connection_ended(const TransferPtr& t, const QString& why) {
    read_available(t);
    if (t->settled)
        return;
    if (t->stage == Transfer::Stage::Body && !t->length) {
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
            if (!t->head_done && t->head_seen)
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

/// One request of the transfer: the first, or one after a redirect.
void start_hop(const TransferPtr& t) {
    Transfer& x = *t;
    x.stage = Transfer::Stage::Status;
    x.line.clear();
    x.head_bytes = 0;
    x.head_seen = false;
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
                             fail(*t, socket->errorString().toStdString());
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
