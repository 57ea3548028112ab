#pragma once
// Host-command calls made by a page of the real shell, driven over the DevTools protocol: the
// page calls window.__RUVIA__.core.invoke and the test gets back what the page got, the
// result value or the rejection text.

#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace ruvia::test {

/// What a page's call came back with: value when the promise was fulfilled, error (the
/// rejection text) when it was rejected. transport holds the DevTools error when the
/// expression could not be evaluated at all.
struct PageReply {
    bool fulfilled = false;
    QJsonValue value;
    QString error;
    QString transport;

    /// A readable form for failure messages and comparisons.
    QString describe() const {
        if (!transport.isEmpty()) {
            return QStringLiteral("<devtools: ") + transport + QLatin1Char('>');
        }
        if (!fulfilled) {
            return QStringLiteral("rejected: ") + error;
        }
        return QStringLiteral("fulfilled: ") +
               QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}})
                                     .toJson(QJsonDocument::Compact));
    }
};

/// Wraps a page expression that yields a promise so that the evaluation hands back one JSON
/// text whichever way the promise settles (undefined results are reported as null).
inline QString settled_expression(const QString& promise) {
    return QStringLiteral("Promise.resolve().then(() => (%1)).then("
                          "v => JSON.stringify({ok: true, v: v === undefined ? null : v}), "
                          "e => JSON.stringify({ok: false, e: String(e)}))")
        .arg(promise);
}

/// Evaluates a promise expression in the attached page and reads how it settled.
inline PageReply settle_in_page(DevToolsClient& devtools, const QString& promise,
                                int timeout_ms = 20000) {
    PageReply reply;
    QString error;
    const auto text = devtools.evaluate(settled_expression(promise), &error, timeout_ms);
    if (!text) {
        reply.transport = error.isEmpty() ? QStringLiteral("no answer") : error;
        return reply;
    }
    const QJsonObject o = QJsonDocument::fromJson(text->toString().toUtf8()).object();
    reply.fulfilled = o.value(QStringLiteral("ok")).toBool();
    reply.value = o.value(QStringLiteral("v"));
    reply.error = o.value(QStringLiteral("e")).toString();
    return reply;
}

/// The page calls window.__RUVIA__.core.invoke(command, args); args_js is a JavaScript
/// expression ("undefined" for none).
inline PageReply invoke_in_page(DevToolsClient& devtools, const QString& command,
                                const QString& args_js, int timeout_ms = 20000) {
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{command}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    return settle_in_page(
        devtools, QStringLiteral("window.__RUVIA__.core.invoke(%1, %2)").arg(literal, args_js),
        timeout_ms);
}

/// Waits until the attached page has loaded and its bridge to the host is connected.
inline bool wait_for_bridge(DevToolsClient& devtools, QString* error, int timeout_ms = 30000) {
    return wait_until(
        [&] {
            const auto ready = devtools.evaluate(
                QStringLiteral("document.readyState === 'complete' && !!window.__RUVIA__ && "
                               "window.__RUVIA_INTERNALS__.transportReady"),
                error, 5000);
            return ready && ready->toBool();
        },
        timeout_ms);
}

} // namespace ruvia::test
