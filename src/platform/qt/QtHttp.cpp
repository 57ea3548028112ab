#include "platform/qt/QtHttp.h"

#include "platform/qt/Facilities.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <future>
#include <memory>
#include <new>

namespace ruvia::platform {
namespace {

constexpr qint64 kReadBufferBytes = qint64{1} << 20;

std::string to_std(const QByteArray& b) {
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// A reply with an HTTP status is an answer, even when Qt calls the status an error.
bool is_http_status_error(QNetworkReply::NetworkError e) {
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

std::string seconds_text(std::chrono::milliseconds d) {
    const auto ms = d.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// One transfer, driven on the network thread; the calling thread waits for `done`.
struct Transfer {
    HttpRequest request;
    const std::function<void(std::string_view)>* on_chunk = nullptr;
    HttpResponse response;
    bool head_sent = false;
    bool settled = false;
    std::uint64_t received = 0;
    std::promise<Result<HttpResponse>> done;
};

// Ends the transfer with an error; whatever the reply does afterwards is ignored.
void fail(Transfer& t, QNetworkReply* reply, std::string text) {
    if (t.settled) {
        return;
    }
    t.settled = true;
    t.done.set_value(make_error(std::move(text)));
    reply->abort();
}

void send_head(Transfer& t, QNetworkReply* reply) {
    if (t.head_sent) {
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        return;
    }
    t.head_sent = true;
    t.response.status = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        t.response.headers.emplace_back(to_std(name), to_std(value));
    }
    const std::uint64_t limit = t.request.max_body_bytes;
    if (limit != 0) {
        bool ok = false;
        const qulonglong announced = reply->rawHeader("Content-Length").trimmed().toULongLong(&ok);
        if (ok && announced > limit) {
            fail(t, reply,
                 "the answer announces " + std::to_string(announced) +
                     " bytes, more than the limit of " + std::to_string(limit) + " bytes");
            return;
        }
    }
    if (t.request.on_head) {
        t.request.on_head(t.response.status, t.response.headers);
    }
}

void read_available(Transfer& t, QNetworkReply* reply) {
    if (t.settled) {
        return;
    }
    send_head(t, reply);
    if (t.settled) {
        return;
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    t.received += static_cast<std::uint64_t>(chunk.size());
    const std::uint64_t limit = t.request.max_body_bytes;
    if (limit != 0 && t.received > limit) {
        fail(t, reply,
             "the answer is larger than the limit of " + std::to_string(limit) + " bytes");
        return;
    }
    const std::string_view view(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    if (t.on_chunk && *t.on_chunk) {
        (*t.on_chunk)(view);
    }
    if (t.request.collect_body) {
        t.response.body.append(view);
    }
}

// The caller's callbacks run here, on the network thread's event loop: nothing they throw
// (memory running out above all) may reach that loop; it ends this transfer instead.
template <class F> void guarded(Transfer& t, QNetworkReply* reply, F&& step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        fail(t, reply, "not enough memory to receive the answer");
    } catch (const std::exception& e) {
        fail(t, reply, std::string("the answer could not be received: ") + e.what());
    } catch (...) {
        fail(t, reply, "the answer could not be received");
    }
}

QNetworkRequest network_request(const QUrl& url, const HttpRequest& request,
                                const QList<QSslCertificate>& extra_ca) {
    QNetworkRequest req(url);
    for (const auto& [name, value] : request.headers)
        req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!extra_ca.isEmpty())
        ssl.addCaCertificates(extra_ca);
    if (request.accept_invalid_certs)
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    req.setSslConfiguration(ssl);
    req.setTransferTimeout(0);
    return req;
}

// A request may accept any certificate, or a valid one issued for another host name.
void accept_allowed_tls_errors(QNetworkReply* reply, const HttpRequest& request) {
    const bool any_cert = request.accept_invalid_certs;
    const bool other_host = request.accept_invalid_hostnames;
    if (!any_cert && !other_host) {
        return;
    }
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, any_cert](const QList<QSslError>& errors) {
                         if (!any_cert) {
                             for (const auto& e : errors)
                                 if (e.error() != QSslError::HostNameMismatch)
                                     return;
                         }
                         reply->ignoreSslErrors();
                     });
}

// A stall counts from the request on (a server that never answers stalls too) and starts
// again with every byte; the total time counts from the request.
QTimer* start_stall_timer(const std::shared_ptr<Transfer>& t, QNetworkReply* reply) {
    if (t->request.stall_timeout.count() <= 0) {
        return nullptr;
    }
    auto* stall = new QTimer(reply);
    stall->setSingleShot(true);
    stall->setInterval(t->request.stall_timeout);
    QObject::connect(stall, &QTimer::timeout, reply, [t, reply] {
        fail(*t, reply, "no data arrived for " + seconds_text(t->request.stall_timeout));
    });
    stall->start();
    return stall;
}

void start_total_timer(const std::shared_ptr<Transfer>& t, QNetworkReply* reply) {
    if (t->request.total_timeout.count() <= 0) {
        return;
    }
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    total->setInterval(t->request.total_timeout);
    QObject::connect(total, &QTimer::timeout, reply, [t, reply] {
        fail(*t, reply, "the transfer took longer than " + seconds_text(t->request.total_timeout));
    });
    total->start();
}

void receive_body(const std::shared_ptr<Transfer>& t, QNetworkReply* reply, QTimer* stall) {
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [t, reply, stall] {
        if (stall) {
            stall->start();
        }
        guarded(*t, reply, [&] { read_available(*t, reply); });
    });
}

void settle_finished(Transfer& t, QNetworkReply* reply) {
    if (t.settled) {
        return;
    }
    const auto error = reply->error();
    if (error == QNetworkReply::NoError || is_http_status_error(error)) {
        guarded(t, reply, [&] { read_available(t, reply); });
        if (t.settled) {
            return;
        }
        if (t.head_sent) {
            t.settled = true;
            t.done.set_value(std::move(t.response));
            return;
        }
    }
    t.settled = true;
    t.done.set_value(make_error(reply->errorString().toStdString()));
}

void settle_when_finished(const std::shared_ptr<Transfer>& t, QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::finished, reply, [t, reply] {
        reply->deleteLater();
        settle_finished(*t, reply);
    });
}

class QtHttp final : public Http {
  public:
    explicit QtHttp(QList<QSslCertificate> extra_ca) : extra_ca_(std::move(extra_ca)) {
        thread_.setObjectName(QStringLiteral("ruvia-network"));
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            context_, [this] { manager_ = new QNetworkAccessManager(context_); },
            Qt::BlockingQueuedConnection);
    }

    ~QtHttp() override {
        QMetaObject::invokeMethod(
            context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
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
        auto result = transfer->done.get_future();
        QMetaObject::invokeMethod(
            context_, [this, transfer] { start(transfer); }, Qt::QueuedConnection);
        transfer.reset(); // from here on the network thread owns it
        try {
            return result.get();
        } catch (const std::future_error&) {
            // The client was destroyed (the application is ending) while this transfer ran.
            return make_error("the HTTP client was shut down during the transfer");
        }
    }

  private:
    void start(const std::shared_ptr<Transfer>& t) {
        const QUrl url =
            QUrl::fromEncoded(QByteArray::fromStdString(t->request.url), QUrl::StrictMode);
        if (!url.isValid()) {
            // Qt's text goes on with the whole address, query included; it may carry a token.
            const QString reason = url.errorString().section(QStringLiteral("; source was"), 0, 0);
            t->done.set_value(make_error("invalid URL: " + reason.toStdString()));
            return;
        }
        QNetworkReply* reply = manager_->get(network_request(url, t->request, extra_ca_));
        // Without a bound the reply keeps whatever arrives faster than it is read: a second copy
        // of a large installer.
        reply->setReadBufferSize(kReadBufferBytes);
        accept_allowed_tls_errors(reply, t->request);
        QTimer* stall = start_stall_timer(t, reply);
        start_total_timer(t, reply);
        receive_body(t, reply, stall);
        settle_when_finished(t, reply);
    }

    QThread thread_;
    QObject* context_ = nullptr;
    QNetworkAccessManager* manager_ = nullptr; // owned by context_, lives on thread_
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
