// A long stay in the tray: the real shell, its main window hidden, while the server's page calls
// set_unread every second, notify every 10 s (to a notification daemon on a private bus) and
// emits and hears an event every second, paced by a worker as a server's messages would be. The
// private footprint (private dirty + swap) and the USS of each process of the shell's tree are
// sampled every minute; after a warm-up
// the growth is fitted by least squares and printed in MB per hour, for each process and for the
// whole tree.
//
// --rate N runs the page's clock N times faster (--rate 20 puts an 8-hour day into 24 minutes),
// --mix picks what the page calls (unread, notify, events; idle: only the clock; none: not even
// the clock, the hidden shell alone). The figures are also given per 1,000 calls of each kind
// and for a simulated 8-hour day, so that runs at different rates can be set side by side, and
// the CPU time (utime + stime) of the tree after the warm-up in % of one core.
//
// Run: build/<dir>/bench/soak [--minutes 60] [--warmup 10] [--sample-seconds 60] [--rate 1]
//                             [--mix unread,notify,events] [--engine-flags "--js-flags=..."]
//                             [--heap] [--shell PATH-OF-ANOTHER-ruvia-desktop]
// --heap opens the DevTools protocol (which itself changes the engine a little) to read the
// page's V8 heap at each sample and, at the end, after a forced collection: what of the growth
// is garbage.
#include "ProcessTree.h"
#include "support/DesktopSession.h"
#include "support/DevToolsClient.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

using namespace ruvia::test;
using namespace ruvia::bench;

namespace {

// The organisation's page as a busy day drives it: the count moves every 20 s, the page sends
// a badge of its own every other minute and the shell's own badge in between.
const QByteArray soak_page = R"(<!doctype html><html lang=pt-PT><meta charset=utf-8>
<title>Caixa de entrada</title><h1>Caixa de entrada</h1><script>
(async () => {
  const rate = @RATE@, mix = '@MIX@'.split(',');
  await window.__RUVIA_INTERNALS__.transportReady;
  const core = window.__RUVIA__.core, events = window.__RUVIA__.event;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 32;
  const g = canvas.getContext('2d');
  g.fillStyle = '#2563eb'; g.beginPath(); g.arc(16, 16, 12, 0, 7); g.fill();
  const badge = Array.from(atob(canvas.toDataURL('image/png').split(',')[1]), c => c.charCodeAt(0));
  const n = {unread: 0, notify: 0, emitted: 0, heard: 0, errors: 0};
  await events.listen('soak:tick', () => { n.heard++; });
  // A hidden page's timers wake once a minute after a few minutes; a server pushing
  // messages is not held back like that. A worker's clock stands in for the server.
  const clock = new Worker(URL.createObjectURL(new Blob(
    [`setInterval(() => postMessage(0), ${1000 / rate})`], {type: 'text/javascript'})));
  if (mix.includes('none')) clock.terminate();
  let i = 0;
  clock.onmessage = () => {
    i++;
    const s = Math.floor(i / rate);
    if (mix.includes('unread')) {
      const args = {count: 1 + Math.floor(s / 20) % 5};
      if (Math.floor(s / 60) % 2) args.badge = badge;
      core.invoke('set_unread', args).then(() => n.unread++, () => n.errors++);
    }
    if (mix.includes('events')) {
      events.emit('soak:tick', {i, at: Date.now()}).then(() => n.emitted++, () => n.errors++);
    }
    if (mix.includes('notify') && i % (10 * rate) === 0) {
      core.invoke('notify', {title: 'Nova mensagem', body: 'Mensagem ' + i, sound: false})
        .then(() => n.notify++, () => n.errors++);
    }
    if (i % (15 * rate) === 0) fetch('/progress?' + new URLSearchParams(n)).catch(() => {});
  };
  fetch('/ready').catch(() => {});
})();
</script></html>)";

struct Options {
    double minutes = 60;
    double warmup_minutes = 10;
    double sample_seconds = 60;
    QString shell;
    int rate = 1; ///< ticks per second (1: a busy day; more, to find a leak sooner)
    QString mix = QStringLiteral("unread,notify,events");
    QString engine_flags; ///< joins the harness's QTWEBENGINE_CHROMIUM_FLAGS
    bool heap = false;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--minutes" && has_value) {
            o.minutes = std::atof(argv[++i]);
        } else if (a == "--warmup" && has_value) {
            o.warmup_minutes = std::atof(argv[++i]);
        } else if (a == "--sample-seconds" && has_value) {
            o.sample_seconds = std::atof(argv[++i]);
        } else if (a == "--rate" && has_value) {
            o.rate = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--mix" && has_value) {
            o.mix = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--engine-flags" && has_value) {
            o.engine_flags = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--heap") {
            o.heap = true;
        } else if (a == "--shell" && has_value) {
            o.shell = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: soak [--minutes 60] [--warmup 10] [--sample-seconds 60] "
                                 "[--rate 1] [--mix unread,notify,events|idle|none] "
                                 "[--engine-flags TEXT] [--heap] [--shell PATH]\n");
            return false;
        }
    }
    return o.minutes > 0 && o.sample_seconds > 0 && o.warmup_minutes >= 0;
}

struct Sample {
    double minutes = 0;
    /// Private footprint by process kind (kinds with several: summed): what the figures use.
    std::map<std::string, double> footprint_mib;
    double total_footprint_mib = 0;
    double total_uss_mib = 0;
    double total_pss_mib = 0;
    int processes = 0;
    std::map<std::string, long long> page_calls; ///< the page's own counts at that moment
    std::map<pid_t, long long> cpu_ticks;
};

Sample take_sample(pid_t root, double minutes) {
    Sample s;
    s.minutes = minutes;
    for (const auto& p : tree_memory(root)) {
        s.footprint_mib[p.kind] += p.footprint_kib / 1024;
        s.total_footprint_mib += p.footprint_kib / 1024;
        s.total_uss_mib += p.uss_kib / 1024;
        s.total_pss_mib += p.pss_kib / 1024;
        ++s.processes;
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    DesktopSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return 1;
    }
    bool ready = false;
    QUrlQuery progress;
    const QByteArray page = QByteArray(soak_page)
                                .replace("@RATE@", QByteArray::number(options.rate))
                                .replace("@MIX@", options.mix.toUtf8());
    session.server().set_handler(QStringLiteral("/login"),
                                 [page](const HttpRequest&) { return HttpResponse::html(page); });
    session.server().set_handler(QStringLiteral("/"),
                                 [page](const HttpRequest&) { return HttpResponse::html(page); });
    session.server().set_handler(QStringLiteral("/ready"), [&](const HttpRequest&) {
        ready = true;
        return HttpResponse::html("");
    });
    session.server().set_handler(QStringLiteral("/progress"), [&](const HttpRequest& r) {
        progress = QUrlQuery(r.query);
        return HttpResponse::html("");
    });
    // The harness keeps every request; a day of progress reports is no burden, but say nothing
    // of it in the figures: only the shell's tree is measured.

    const quint16 devtools_port = options.heap ? quint16(free_loopback_port()) : 0;
    QProcessEnvironment environment = session.shell_environment(devtools_port);
    if (!options.engine_flags.isEmpty()) {
        const QString name = QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS");
        environment.insert(name, environment.value(name) + QLatin1Char(' ') + options.engine_flags);
    }
    ShellProcess shell(environment, session.home().home());
    if (!options.shell.isEmpty()) {
        shell.set_program(options.shell);
    }
    if (!shell.start({}, &error)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(error));
        return 1;
    }
    if (!wait_until([&] { return ready; }, 120000)) {
        std::fprintf(stderr, "soak: the page never started its calls\n%s\n",
                     qPrintable(shell.standard_error()));
        return 1;
    }
    // The main window, whatever the count in its title says by now.
    const auto main_window = [&]() -> std::optional<X11Window> {
        for (const X11Window& w : session.x11().top_level_windows()) {
            if (w.pid == shell.pid() && w.title.endsWith(QStringLiteral("RUVIA"))) {
                return w;
            }
        }
        return std::nullopt;
    };
    const auto window = main_window();
    if (!window || !session.x11().request_close(window->id) ||
        !wait_until(
            [&] {
                const auto w = session.x11().window(window->id);
                return w && !w->mapped;
            },
            30000)) {
        std::fprintf(stderr, "soak: the main window did not go to the tray\n");
        return 1;
    }
    DevToolsClient devtools;
    if (options.heap && !devtools.attach_to_page(devtools_port, QString(), &error)) {
        std::fprintf(stderr, "soak: no DevTools page: %s\n", qPrintable(error));
        return 1;
    }
    // The page's V8 heap, used and allocated, in MB ("" without --heap).
    const auto heap_usage = [&]() -> QString {
        if (!options.heap) {
            return {};
        }
        const auto usage = devtools.call(QStringLiteral("Runtime.getHeapUsage"), {}, &error);
        if (!usage) {
            return QStringLiteral("heap ?");
        }
        return QStringLiteral("heap %1/%2 MB")
            .arg(usage->value(QStringLiteral("usedSize")).toDouble() / 1048576, 0, 'f', 1)
            .arg(usage->value(QStringLiteral("totalSize")).toDouble() / 1048576, 0, 'f', 1);
    };
    const auto root = static_cast<pid_t>(shell.pid());
    std::printf("soak: %.1f min hidden in the tray (warm-up %.1f min, a sample every %.0f s), "
                "%d cores, load %s\n",
                options.minutes, options.warmup_minutes, options.sample_seconds,
                int(::sysconf(_SC_NPROCESSORS_ONLN)), [] {
                    double l[3] = {};
                    static char text[64];
                    if (::getloadavg(l, 3) == 3) {
                        std::snprintf(text, sizeof text, "%.1f %.1f %.1f", l[0], l[1], l[2]);
                    }
                    return text;
                }());
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    const auto elapsed_minutes = [&] { return double(clock.elapsed()) / 60000.0; };
    for (;;) {
        Sample s = take_sample(root, elapsed_minutes());
        s.cpu_ticks = tree_cpu_ticks(root);
        for (const auto& [key, value] : progress.queryItems()) {
            s.page_calls[key.toStdString()] = value.toLongLong();
        }
        std::printf("%6.1f min  tree %7.1f MB  USS %7.1f MB  PSS %7.1f MB  %d processes ",
                    s.minutes, s.total_footprint_mib, s.total_uss_mib, s.total_pss_mib,
                    s.processes);
        for (const auto& [kind, mib] : s.footprint_mib) {
            std::printf(" %s %.1f", kind.c_str(), mib);
        }
        long long ticks = 0;
        for (const auto& [pid, t] : s.cpu_ticks) {
            ticks += t;
        }
        std::printf("  cpu %.1f s %s | page: %s\n", double(ticks) / double(::sysconf(_SC_CLK_TCK)),
                    qPrintable(heap_usage()), qPrintable(progress.toString()));
        std::fflush(stdout);
        samples.push_back(std::move(s));
        if (!shell.running()) {
            std::fprintf(stderr, "soak: the shell ended\n%s\n", qPrintable(shell.standard_error()));
            return 1;
        }
        const double next = double(samples.size()) * options.sample_seconds / 60.0;
        if (next > options.minutes + 1e-9) {
            break;
        }
        spin_for(int(std::max(0.0, (next - elapsed_minutes()) * 60000.0)));
    }
    const int notifications = int(session.notifications().notify_calls().size());
    if (options.heap) {
        devtools.call(QStringLiteral("HeapProfiler.collectGarbage"), {}, &error);
        spin_for(5000);
        const Sample after = take_sample(root, elapsed_minutes());
        std::printf("soak: after a forced collection: tree %.1f MB", after.total_footprint_mib);
        for (const auto& [kind, mib] : after.footprint_mib) {
            std::printf(" %s %.1f", kind.c_str(), mib);
        }
        std::printf(" %s\n", qPrintable(heap_usage()));
    }

    // Least squares over the samples after the warm-up, in MB per hour.
    std::vector<double> hours;
    std::map<std::string, std::vector<double>> by_kind;
    std::vector<double> total;
    const Sample* first = nullptr;
    for (const auto& s : samples) {
        if (s.minutes + 1e-9 < options.warmup_minutes) {
            continue;
        }
        first = first ? first : &s;
        hours.push_back(s.minutes / 60.0);
        total.push_back(s.total_footprint_mib);
        for (const auto& [kind, mib] : s.footprint_mib) {
            by_kind[kind].push_back(mib);
        }
    }
    std::printf("soak: page calls %s; notifications at the daemon %d\n",
                qPrintable(progress.toString()), notifications);
    if (hours.size() < 2) {
        std::printf("soak: fewer than two samples after the warm-up, no slope\n");
        shell.stop();
        return 0;
    }
    const Sample& last = samples.back();
    const double fitted_hours = hours.back() - hours.front();
    std::printf(
        "soak: private footprint's slope after %.1f min warm-up, %zu samples over %.1f min: tree "
        "%+.2f MB/h (%.1f -> %.1f MB)",
        options.warmup_minutes, hours.size(), fitted_hours * 60, slope(hours, total), total.front(),
        total.back());
    for (const auto& [kind, values] : by_kind) {
        if (values.size() == hours.size()) {
            std::printf(", %s %+.2f", kind.c_str(), slope(hours, values));
        }
    }
    std::printf(" (goal: tree <= 1 MB/h)\n");

    // A growth that levels off is understated by its slope: the whole run's growth too, from
    // the first sample to the mean of the last fifth (which smooths the collector's sawtooth).
    {
        const std::size_t tail = std::max<std::size_t>(1, samples.size() / 5);
        std::map<std::string, double> end_by_kind;
        double end_total = 0;
        for (std::size_t i = samples.size() - tail; i < samples.size(); ++i) {
            end_total += samples[i].total_footprint_mib / double(tail);
            for (const auto& [kind, mib] : samples[i].footprint_mib) {
                end_by_kind[kind] += mib / double(tail);
            }
        }
        std::printf("soak: grown from the first sample to the mean of the last %zu: tree %+.1f MB",
                    tail, end_total - samples.front().total_footprint_mib);
        for (const auto& [kind, mib] : end_by_kind) {
            const auto at_start = samples.front().footprint_mib.find(kind);
            if (at_start != samples.front().footprint_mib.end()) {
                std::printf(", %s %+.1f", kind.c_str(), mib - at_start->second);
            }
        }
        std::printf(" over %.1f simulated hours\n", last.minutes * options.rate / 60);
    }

    // The same slopes per simulated hour of a day (the page's clock runs --rate times faster)
    // and per 1,000 calls of each kind the page made in the fitted span.
    const double rate = options.rate;
    std::printf("soak: per simulated 8-hour day (rate %d): tree %+.1f MB", options.rate,
                slope(hours, total) / rate * 8);
    for (const auto& [kind, values] : by_kind) {
        if (values.size() == hours.size()) {
            std::printf(", %s %+.1f", kind.c_str(), slope(hours, values) / rate * 8);
        }
    }
    std::printf("\n");
    for (const char* key : {"unread", "emitted", "notify"}) {
        const long long calls = last.page_calls.count(key) && first->page_calls.count(key)
                                    ? last.page_calls.at(key) - first->page_calls.at(key)
                                    : 0;
        if (calls <= 0) {
            continue;
        }
        const double per = 1000.0 / double(calls) * fitted_hours;
        std::printf("soak: per 1,000 %s calls (%lld in the fitted span): tree %+.3f MB", key, calls,
                    slope(hours, total) * per);
        for (const auto& [kind, values] : by_kind) {
            if (values.size() == hours.size()) {
                std::printf(", %s %+.3f", kind.c_str(), slope(hours, values) * per);
            }
        }
        std::printf("\n");
    }
    const double cpu_seconds = (last.minutes - first->minutes) * 60;
    const double cpu = cpu_percent(ticks_between(first->cpu_ticks, last.cpu_ticks), cpu_seconds);
    std::printf("soak: CPU of the tree after the warm-up (utime + stime): %.3f %% of one core "
                "over %.1f min, %.4f %% per tick/s of the page's clock\n",
                cpu, cpu_seconds / 60, cpu / rate);
    shell.stop();
    return 0;
}
