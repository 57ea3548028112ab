#pragma once

#include <QString>
#include <QUrl>
#include <vector>

namespace ruvia::platform {

/// What a window shows when a page of the server could not be loaded: the start page's offline
/// notice, made a page of its own.
struct ConnectionNotice {
    /// The address that failed; the notice goes back there.
    QUrl failed_url;
    /// The paragraph under the heading (the connection text, or the certificate's problem).
    QString paragraph;
    /// Whether the notice tries again by itself (after a lost connection; a certificate the
    /// system refuses stays refused until someone mends it).
    bool retries = true;

    /// The notice as an HTML document: heading, paragraph and "Tentar de novo". While it is
    /// shown it asks the server, after each of retry_delays_ms() in turn (the last one repeats),
    /// and goes back to failed_url as soon as the server answers.
    QString html() const;

    /// The waits between the notice's own attempts: growing, then every 30 seconds.
    static std::vector<int> retry_delays_ms();
    /// The start page's connection text.
    static QString connection_text();
    /// The problem of a certificate the engine refused, by the engine's error code
    /// (net::ERR_CERT_*): "O certificado do servidor não é de confiança. …".
    static QString certificate_text(int engine_error);
};

} // namespace ruvia::platform
