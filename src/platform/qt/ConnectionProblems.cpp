#include "platform/qt/ConnectionProblems.h"

#include "core/Log.h"
#include "platform/LocalOrigin.h"
#include "platform/qt/ConnectionNotice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>

namespace ruvia::platform {

namespace {

constexpr int err_aborted = -3;

void report(const QString& line) {
    log_line(line.toStdString());
}

QString host_of(const QUrl& url) {
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port())
                          : url.host();
}

// The failures after which a later attempt may well succeed: no connection, no name, a
// connection that broke off, a server that sent nothing.
bool is_network_failure(const QWebEngineLoadingInfo& info) {
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::ConnectionErrorDomain:
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return true;
    case QWebEngineLoadingInfo::HttpErrorDomain:
        return info.errorCode() == -324 /* ERR_EMPTY_RESPONSE */;
    default:
        return false;
    }
}

} // namespace

ConnectionProblems::ConnectionProblems(QWebEnginePage* page, OwnOrigins own)
    : QObject(page), page_(page), own_(std::move(own)) {
    setObjectName(QStringLiteral("ruvia-connection-problems"));
    connect(page_, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError& error) { certificate_refused(error); });
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) { loading_changed(info); });
}

QString ConnectionProblems::start_page_script(const QString& problem) {
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{problem}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    return QStringLiteral("window.dispatchEvent(new CustomEvent('ruvia-connection-problem', "
                          "{ detail: %1 }));")
        .arg(literal);
}

bool ConnectionProblems::on_start_page() const {
    const QUrl url = page_->url();
    return url.scheme() == QLatin1String(local_scheme.data(), qsizetype(local_scheme.size())) ||
           url.host() == QLatin1String(local_host.data(), qsizetype(local_host.size()));
}

void ConnectionProblems::certificate_refused(const QWebEngineCertificateError& error) {
    // Nothing accepts a certificate the system refuses; the user is told instead.
    QWebEngineCertificateError refused = error;
    refused.rejectCertificate();
    const int code = static_cast<int>(error.type());
    const char* name = QMetaEnum::fromType<QWebEngineCertificateError::Type>().valueToKey(code);
    report(QStringLiteral("certificado recusado para %1: %2 (%3, erro %4)")
               .arg(host_of(error.url()), error.description(),
                    QString::fromLatin1(name != nullptr ? name : "?"))
               .arg(code));
    if (!own_.contains(error.url())) {
        return;
    }
    if (on_start_page()) {
        page_->runJavaScript(start_page_script(ConnectionNotice::certificate_text(code)));
    }
}

void ConnectionProblems::loading_changed(const QWebEngineLoadingInfo& info) {
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
        info.errorCode() == err_aborted || !own_.contains(info.url()) ||
        info.url().scheme() != QLatin1String("https") ||
        info.url().host() == QLatin1String(local_host.data(), qsizetype(local_host.size()))) {
        return;
    }
    ConnectionNotice notice;
    notice.failed_url = info.url();
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
        notice.paragraph = ConnectionNotice::certificate_text(info.errorCode());
        notice.retries = false;
    } else if (is_network_failure(info)) {
        report(QStringLiteral("sem ligação a %1: %2 (erro %3)")
                   .arg(host_of(info.url()), info.errorString())
                   .arg(info.errorCode()));
        notice.paragraph = ConnectionNotice::connection_text();
    } else {
        return;
    }
    // Not from inside the engine's own report of the failed load.
    QMetaObject::invokeMethod(
        this,
        [this, notice] {
            page_->setHtml(notice.html());
            Q_EMIT notice_shown(notice.failed_url);
        },
        Qt::QueuedConnection);
}

} // namespace ruvia::platform
