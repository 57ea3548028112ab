#pragma once

#include <QUrl>
#include <functional>
#include <string>

namespace ruvia::platform {

/// url's origin as text ("https://host:port"), as the questions show it and their answers are
/// kept by.
inline QString origin_text(const QUrl& url) {
    return url
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

/// The shell's own origins as the web-view features see them: the application's test over the
/// URL text, with a blob: URL judged by the origin that made it. Without a test nothing is ours.
class OwnOrigins final {
  public:
    explicit OwnOrigins(std::function<bool(const std::string& url)> test = {})
        : test_(std::move(test)) {}

    bool contains(const QUrl& url) const {
        if (!test_ || !url.isValid() || url.isEmpty()) {
            return false;
        }
        if (url.scheme() == QLatin1String("blob")) {
            const QUrl inner(url.path(QUrl::FullyEncoded), QUrl::StrictMode);
            return inner.isValid() && inner.scheme() != QLatin1String("blob") && contains(inner);
        }
        return test_(url.toString(QUrl::FullyEncoded).toStdString());
    }

  private:
    std::function<bool(const std::string& url)> test_;
};

} // namespace ruvia::platform
