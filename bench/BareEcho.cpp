// The yardstick of bridge_roundtrip: the least a Qt program needs for page → host → page calls,
// one QWebChannel object whose slot answers at once, called sequentially from the page.
// Prints the median and the 99th percentile per call.
// Run: build/<dir>/bench/bare_echo [calls]
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

namespace {

class Echo final : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE QString server_url() { return QStringLiteral("https://app.ruvia.example"); }
    Q_INVOKABLE void result(const QString& json) {
        const QJsonObject r = QJsonDocument::fromJson(json.toUtf8()).object();
        std::printf("bare_echo: %d calls, median %.3f ms, p99 %.3f ms, mean %.3f ms, max %.3f ms\n",
                    r.value(QStringLiteral("calls")).toInt(),
                    r.value(QStringLiteral("median_ms")).toDouble(),
                    r.value(QStringLiteral("p99_ms")).toDouble(),
                    r.value(QStringLiteral("mean_ms")).toDouble(),
                    r.value(QStringLiteral("max_ms")).toDouble());
        std::fflush(stdout);
        QApplication::exit(r.contains(QStringLiteral("error")) ? 1 : 0);
    }
};

QString page(int calls) {
    return QStringLiteral(R"(<!doctype html><title>bench</title><script>
new QWebChannel(qt.webChannelTransport, async (channel) => {
  const echo = channel.objects.echo;
  const call = () => new Promise((resolve) => echo.server_url(resolve));
  for (let i = 0; i < 200; ++i) await call();
  const n = %1;
  const times = new Float64Array(n);
  const start = performance.now();
  for (let i = 0; i < n; ++i) {
    const t = performance.now();
    await call();
    times[i] = performance.now() - t;
  }
  const total = performance.now() - start;
  times.sort();
  echo.result(JSON.stringify({calls: n, mean_ms: total / n, median_ms: times[Math.floor(n / 2)],
                              p99_ms: times[Math.floor(n * 0.99)], max_ms: times[n - 1]}));
});
</script>)")
        .arg(calls);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "bare_echo: no qwebchannel.js\n");
        return 1;
    }
    QWebEngineView view;
    QWebEngineScript script;
    script.setSourceCode(QString::fromUtf8(library.readAll()));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    view.page()->scripts().insert(script);
    QWebChannel channel;
    Echo echo;
    channel.registerObject(QStringLiteral("echo"), &echo);
    view.page()->setWebChannel(&channel);
    view.resize(800, 600);
    view.setHtml(page(calls), QUrl(QStringLiteral("https://bench.invalid/")));
    view.show();
    return application.exec();
}

#include "BareEcho.moc"
