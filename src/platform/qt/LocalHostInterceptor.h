#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace ruvia::platform {

/// Redirects every request for http(s)://ruvia.localhost[:port]/path?query to
/// ruvia://localhost/path?query, so that the local host name reaches the embedded content
/// (the engine cannot serve http or https itself). Navigations see the redirect like any other.
class LocalHostInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

} // namespace ruvia::platform
