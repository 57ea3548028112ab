#pragma once
// Helpers that drive a real page from a test: evaluate a script and wait for its value, or
// wait for a promise the page settles.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>
#include <QWebEnginePage>
#include <memory>

namespace ruvia::test {

/// The script's completion value, or an invalid QVariant after timeout_ms. Events run while it
/// waits: what the script starts (a download, a load) may already have arrived when it returns,
/// so check a QSignalSpy's count afterwards rather than start its wait().
inline QVariant evaluate(QWebEnginePage* page, const QString& script, int timeout_ms = 10000) {
    struct State {
        bool done = false;
        QVariant value;
    };
    auto state = std::make_shared<State>();
    page->runJavaScript(script, [state](const QVariant& v) {
        state->value = v;
        state->done = true;
    });
    QDeadlineTimer deadline(timeout_ms);
    while (!state->done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return state->value;
}

/// Settles the promise that expression yields and returns {"ok": bool, "value" or "error",
/// "type": typeof the rejection}; an empty object after timeout_ms.
inline QJsonObject settle(QWebEnginePage* page, const QString& expression, int timeout_ms = 10000) {
    static int counter = 0;
    const QString slot = QStringLiteral("__settled%1").arg(++counter);
    page->runJavaScript(
        QStringLiteral(
            "Promise.resolve().then(() => (%2)).then("
            "v => { window.%1 = JSON.stringify({ok: true, value: v === undefined ? null : v}); },"
            "e => { window.%1 = JSON.stringify({ok: false, type: typeof e, error: String(e)}); });")
            .arg(slot, expression));
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        const QVariant v = evaluate(page, QStringLiteral("window.%1 || ''").arg(slot), 2000);
        if (!v.toString().isEmpty()) {
            return QJsonDocument::fromJson(v.toString().toUtf8()).object();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {};
}

} // namespace ruvia::test
