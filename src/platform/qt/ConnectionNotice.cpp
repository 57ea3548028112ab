#include "platform/qt/ConnectionNotice.h"

#include "core/Names.h"
#include "platform/qt/ScriptString.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace ruvia::platform {

namespace {

QString escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// The start page's look: palette, type and button, in light and dark.
constexpr const char* notice_style = R"(
:root { color-scheme: light dark; --bg: #f4f6f9; --ink: #0c191f; --muted: #5b6675; }
@media (prefers-color-scheme: dark) { :root { --bg: #0a121b; --ink: #e6edf3; --muted: #93a1b0; } }
*, *::before, *::after { box-sizing: border-box; }
html, body { height: 100%; }
body { margin: 0; display: grid; place-items: center; overflow: hidden; background: var(--bg);
  color: var(--ink); font-family: "Segoe UI", system-ui, sans-serif; user-select: none; }
main { display: flex; flex-direction: column; align-items: center; }
h1 { margin: 0; font-size: 36px; font-weight: 900; letter-spacing: 6px; padding-left: 6px;
  text-align: center; }
p { margin-top: 6px; color: var(--muted); font-size: 14px; line-height: 1.5; }
.offline { margin-top: 20px; text-align: center; max-width: 360px; padding: 0 16px; }
.offline strong { display: block; font-size: 17px; }
button { margin-top: 16px; padding: 10px 18px; border: none; border-radius: 10px;
  background: #0b3a75; color: #fff; font: inherit; font-weight: 600; cursor: pointer; }
button:focus-visible { outline: 3px solid #4aa3ff; outline-offset: 2px; }
@media (prefers-color-scheme: dark) { button { background: #1877f2; } }
)";

// Asks the server as the start page does (an opaque no-cors answer is enough) and leaves for
// the failed address once it answers; the button asks at once.
constexpr const char* notice_script = R"(
(() => {
  'use strict';
  const target = TARGET;
  const delays = DELAYS;
  const retries = RETRIES;
  let attempt = 0;
  let timer = null;
  function schedule() {
    if (!retries) return;
    const wait = delays[Math.min(attempt, delays.length - 1)];
    attempt += 1;
    timer = setTimeout(probe, wait);
  }
  async function probe() {
    clearTimeout(timer);
    const controller = new AbortController();
    const abort = setTimeout(() => controller.abort(), 8000);
    try {
      await fetch(target, { mode: 'no-cors', cache: 'no-store', signal: controller.signal });
      clearTimeout(abort);
      location.replace(target);
    } catch (error) {
      clearTimeout(abort);
      schedule();
    }
  }
  document.getElementById('retry').addEventListener('click', () => {
    clearTimeout(timer);
    location.replace(target);
  });
  schedule();
})();
)";

} // namespace

std::vector<int> ConnectionNotice::retry_delays_ms() {
    return {2000, 4000, 8000, 16000, 30000};
}

QString ConnectionNotice::connection_text() {
    return QStringLiteral("Verifique a ligação à internet. O programa volta a tentar sozinho "
                          "dentro de momentos.");
}

QString ConnectionNotice::certificate_text(int engine_error) {
    const QString help = QStringLiteral(" Contacte o apoio informático.");
    switch (engine_error) {
    case -202: // ERR_CERT_AUTHORITY_INVALID
        return QStringLiteral("O certificado do servidor não é de confiança.") + help;
    case -201: // ERR_CERT_DATE_INVALID
        return QStringLiteral("O certificado do servidor expirou ou ainda não é válido.") + help;
    case -200: // ERR_CERT_COMMON_NAME_INVALID
        return QStringLiteral("O certificado do servidor foi emitido para outro nome.") + help;
    case -206: // ERR_CERT_REVOKED
        return QStringLiteral("O certificado do servidor foi revogado.") + help;
    default:
        return QStringLiteral("O certificado do servidor não é válido.") + help;
    }
}

QString ConnectionNotice::html() const {
    QJsonArray delays;
    for (int ms : retry_delays_ms()) {
        delays.append(ms);
    }
    const QString target = script_string(failed_url.toString(QUrl::FullyEncoded));
    QString script = QString::fromUtf8(notice_script);
    // The address goes in last: nothing in it is read as a placeholder.
    script
        .replace(QStringLiteral("RETRIES"),
                 retries ? QStringLiteral("true") : QStringLiteral("false"))
        .replace(QStringLiteral("DELAYS"),
                 QString::fromUtf8(QJsonDocument(delays).toJson(QJsonDocument::Compact)))
        .replace(QStringLiteral("TARGET"), target);
    const QString product =
        escaped(QString::fromUtf8(names::product.data(), qsizetype(names::product.size())));
    return QStringLiteral("<!DOCTYPE html><html lang=\"pt\"><head><meta charset=\"utf-8\">"
                          "<title>") +
           product + QStringLiteral("</title><style>") + QString::fromUtf8(notice_style) +
           QStringLiteral("</style></head><body><main aria-live=\"polite\"><h1>") + product +
           QStringLiteral("</h1><div class=\"offline\" id=\"offline\"><strong>Sem ligação ao ") +
           product + QStringLiteral("</strong><p id=\"problem\">") + escaped(paragraph) +
           QStringLiteral("</p><button id=\"retry\" type=\"button\">Tentar de novo</button>"
                          "</div></main><script>") +
           script + QStringLiteral("</script></body></html>");
}

} // namespace ruvia::platform
