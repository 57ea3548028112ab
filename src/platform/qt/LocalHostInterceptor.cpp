#include "platform/qt/LocalHostInterceptor.h"

#include "platform/LocalOrigin.h"

#include <QUrl>
#include <QWebEngineUrlRequestInfo>

namespace ruvia::platform {

void LocalHostInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host() != QLatin1String(local_host.data(), static_cast<qsizetype>(local_host.size()))) {
        return;
    }
    QUrl target;
    target.setScheme(
        QLatin1String(local_scheme.data(), static_cast<qsizetype>(local_scheme.size())));
    target.setHost(QStringLiteral("localhost"));
    target.setPath(url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (url.hasQuery()) {
        target.setQuery(url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    if (url.hasFragment()) {
        target.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    info.redirect(target);
}

} // namespace ruvia::platform
