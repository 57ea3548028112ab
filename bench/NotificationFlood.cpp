// A page's notification flood against the real shell: the server's page, allowed to notify,
// creates 300 `new Notification()` in a loop; meanwhile and after it the page calls the host
// command `server_url` every 10 ms, for 5 s, and the time of each answer is taken. Printed: the
// loop's own time, the answer times (median, 99th percentile, worst) before and after the flood,
// the notifications that reached the notification daemon (on a private bus) in the first second
// and in all, and the shell's "RUVIA: " lines. Goal: no answer slower than 100 ms.
//
// Run: build/<dir>/bench/notification_flood [--count 300] [--shell PATH-OF-ANOTHER-ruvia-desktop]
#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ruvia::test;

namespace {

// The page's own clock: answer times of server_url calls made every 10 ms for ms milliseconds,
// the flood (when count > 0) started right after the first call.
QString probe_script(int count, int ms) {
    return QStringLiteral(R"((async () => {
  await window.__RUVIA_INTERNALS__.transportReady;
  if (await Notification.requestPermission() !== 'granted') return 'not allowed';
  const core = window.__RUVIA__.core;
  const times = [];
  let loop = 0;
  const start = performance.now(), end = start + %2;
  let flooded = false, last = start, gap = 0;
  while (performance.now() < end) {
    const t = performance.now();
    await core.invoke('server_url');
    const now = performance.now();
    times.push(now - t);
    gap = Math.max(gap, now - last);
    last = now;
    if (!flooded && %1 > 0) {
      flooded = true;
      const s = performance.now();
      for (let i = 0; i < %1; i++) new Notification('Aviso ' + i, {body: 'Mensagem ' + i});
      loop = performance.now() - s;
    }
    await new Promise(r => setTimeout(r, 10));
  }
  gap = Math.max(gap, performance.now() - last);
  return JSON.stringify({loop, times, gap, total: performance.now() - start});
})())")
        .arg(count)
        .arg(ms);
}

void print_times(const char* what, const QJsonObject& result) {
    std::vector<double> times;
    for (const QJsonValue& v : result.value(QStringLiteral("times")).toArray()) {
        times.push_back(v.toDouble());
    }
    if (times.empty()) {
        std::printf("%s: no answers\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::size_t(q * double(times.size() - 1))]; };
    std::printf("%s: %zu answers in %.1f s, median %.1f ms, p99 %.1f ms, worst %.1f ms; longest "
                "time between two answers %.1f ms (a call every 10 ms)\n",
                what, times.size(), result.value(QStringLiteral("total")).toDouble() / 1000,
                at(0.5), at(0.99), times.back(), result.value(QStringLiteral("gap")).toDouble());
}

} // namespace

int main(int argc, char** argv) {
    int count = 300;
    QString program;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0) {
            count = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--shell") == 0) {
            program = QString::fromLocal8Bit(argv[i + 1]);
        }
    }
    QCoreApplication application(argc, argv);
    DesktopSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "notification_flood: %s\n", qPrintable(error));
        return 1;
    }
    session.server().set_response(
        QStringLiteral("/login"),
        HttpResponse::html(
            "<!doctype html><meta charset=utf-8><title>RUVIA</title><h1>Avisos</h1>"));
    // The user allowed the page's notifications in an earlier run.
    const QUrl base(DesktopSession::server_base_url());
    const QString origin = base.scheme() + QStringLiteral("://") + base.host();
    QDir().mkpath(session.app_data_dir());
    QFile choices(session.app_data_dir() + QStringLiteral("/escolhas.json"));
    if (!choices.open(QIODevice::WriteOnly)) {
        return 1;
    }
    choices.write(
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("permissions"),
                 QJsonObject{{origin, QJsonObject{{QStringLiteral("notifications"), true}}}}}})
            .toJson());
    choices.close();

    const quint16 port = quint16(free_loopback_port());
    ShellProcess shell(session.shell_environment(port), session.home().home());
    if (!program.isEmpty()) {
        shell.set_program(program);
    }
    if (!shell.start({}, &error)) {
        std::fprintf(stderr, "notification_flood: %s\n", qPrintable(error));
        return 1;
    }
    DevToolsClient devtools;
    if (!devtools.attach_to_page(port, DesktopSession::server_base_url(), &error, 60000)) {
        std::fprintf(stderr, "notification_flood: %s\n", qPrintable(error));
        return 1;
    }
    wait_until(
        [&] {
            return devtools.value_of(QStringLiteral("document.readyState")) ==
                   QJsonValue(QStringLiteral("complete"));
        },
        30000);
    const auto run = [&](int n) {
        const QJsonValue text = devtools.value_of(probe_script(n, 5000), 120000);
        return QJsonDocument::fromJson(text.toString().toUtf8()).object();
    };
    print_times("before the flood", run(0));
    const qsizetype before = session.notifications().notify_calls().size();
    QElapsedTimer clock;
    clock.start();
    const QJsonObject flooded = run(count);
    std::printf("%d new Notification() in a loop: %.1f ms in the page\n", count,
                flooded.value(QStringLiteral("loop")).toDouble());
    print_times("during and after the flood", flooded);
    wait_until([] { return false; }, 8000);
    std::printf("notifications at the daemon: %lld of %d\n",
                static_cast<long long>(session.notifications().notify_calls().size() - before),
                count);
    std::printf("the shell's lines:\n%s\n", qPrintable(shell.standard_error()
                                                           .split(QLatin1Char('\n'))
                                                           .filter(QStringLiteral("RUVIA: "))
                                                           .join(QLatin1Char('\n'))));
    QString quit_error;
    session.quit_from_tray(shell, &quit_error);
    shell.wait_for_exit(30000);
    return 0;
}
