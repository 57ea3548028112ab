#include "platform/qt/LocalSchemeHandler.h"

#include "platform/LocalOrigin.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace ruvia::platform {

namespace {
QByteArray local_scheme_name() {
    return QByteArray(local_scheme.data(), static_cast<qsizetype>(local_scheme.size()));
}
} // namespace

void register_local_scheme() {
    if (QWebEngineUrlScheme::schemeByName(local_scheme_name()).name() == local_scheme_name()) {
        return;
    }
    QWebEngineUrlScheme scheme(local_scheme_name());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    // Secure (a secure context for its pages), but neither CORS-enabled nor open to fetch or
    // local access: pages of other origins cannot read the embedded content.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QByteArray mime_type_for(QStringView path) {
    struct Entry {
        const char16_t* extension;
        const char* type;
    };
    static constexpr Entry table[] = {
        {u".html", "text/html"},        {u".htm", "text/html"},     {u".js", "text/javascript"},
        {u".mjs", "text/javascript"},   {u".css", "text/css"},      {u".json", "application/json"},
        {u".png", "image/png"},         {u".jpg", "image/jpeg"},    {u".jpeg", "image/jpeg"},
        {u".gif", "image/gif"},         {u".svg", "image/svg+xml"}, {u".ico", "image/x-icon"},
        {u".webp", "image/webp"},       {u".woff2", "font/woff2"},  {u".txt", "text/plain"},
        {u".wasm", "application/wasm"},
    };
    for (const Entry& e : table) {
        if (path.endsWith(QStringView(e.extension), Qt::CaseInsensitive)) {
            return QByteArray(e.type);
        }
    }
    return QByteArrayLiteral("application/octet-stream");
}

LocalSchemeHandler::LocalSchemeHandler(ContentLookup content, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), content_(std::move(content)) {}

void LocalSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host() != QLatin1String("localhost") || !content_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QByteArray key = url.path(QUrl::FullyDecoded).toUtf8();
    std::optional<Content> found = content_(std::string_view(key.constData(), key.size()));
    if (!found) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    QByteArray type = found->mime_type.empty() ? mime_type_for(QString::fromUtf8(key))
                                               : QByteArray::fromStdString(found->mime_type);
    // The job reads the buffer on the engine's IO thread until it is deleted; parenting the
    // buffer to the job keeps it alive exactly that long.
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(found->bytes));
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

} // namespace ruvia::platform
