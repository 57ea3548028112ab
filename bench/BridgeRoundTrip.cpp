// 10,000 sequential invoke('server_url') round trips from a local page through the web channel
// to the command handler and back; prints the median and the 99th percentile per call.
// Run: build/<dir>/bench/bridge_roundtrip [calls]
#include "platform/FakeFacilities.h"
#include "platform/PlatformTestEnvironment.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtBuilder.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

std::string page(int calls) {
    return R"(<!doctype html><title>bench</title><script>
(async () => {
  const bridge = window.__RUVIA_INTERNALS__;
  await bridge.transportReady;
  for (let i = 0; i < 200; ++i) await bridge.invoke('server_url');
  const n = )" +
           std::to_string(calls) + R"(;
  const times = new Float64Array(n);
  const start = performance.now();
  for (let i = 0; i < n; ++i) {
    const t = performance.now();
    await bridge.invoke('server_url');
    times[i] = performance.now() - t;
  }
  const total = performance.now() - start;
  times.sort();
  await bridge.invoke('result', {
    calls: n, total_ms: total, mean_ms: total / n,
    median_ms: times[Math.floor(n / 2)], p99_ms: times[Math.floor(n * 0.99)],
    max_ms: times[n - 1]
  });
})().catch(e => window.__RUVIA_INTERNALS__.invoke('result', {error: String(e)}));
</script>)";
}

} // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    register_local_scheme();
    QtBuilder builder(argc, argv, test::fake_factories(environment.home() / "data"));
    int status = 1;
    // Host-side view: the time between two consecutive calls is one full round trip
    // (reply to the page, page's next call back to the host), at microsecond precision.
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    arrivals.reserve(static_cast<std::size_t>(calls) + 256);
    builder.set_command_handler([&](App& app, const Invocation& call) -> CommandReply {
        if (call.command == "server_url") {
            arrivals.push_back(std::chrono::steady_clock::now());
            return std::string("\"https://app.ruvia.example\"");
        }
        if (call.command == "result" && call.args_json) {
            const QJsonObject r =
                QJsonDocument::fromJson(QByteArray::fromStdString(*call.args_json)).object();
            if (r.contains(QStringLiteral("error"))) {
                std::fprintf(stderr, "bridge_roundtrip: %s\n",
                             r.value(QStringLiteral("error")).toString().toUtf8().constData());
            } else {
                std::printf("bridge_roundtrip: %d calls, median %.3f ms, p99 %.3f ms, "
                            "mean %.3f ms, max %.3f ms (targets: median <= 0.3, p99 <= 2)\n",
                            r.value(QStringLiteral("calls")).toInt(),
                            r.value(QStringLiteral("median_ms")).toDouble(),
                            r.value(QStringLiteral("p99_ms")).toDouble(),
                            r.value(QStringLiteral("mean_ms")).toDouble(),
                            r.value(QStringLiteral("max_ms")).toDouble());
                status = 0;
            }
            std::vector<double> gaps;
            const std::size_t warm_up = 200;
            for (std::size_t i = warm_up + 1; i < arrivals.size(); ++i) {
                gaps.push_back(
                    std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1])
                        .count());
            }
            if (!gaps.empty()) {
                std::sort(gaps.begin(), gaps.end());
                std::printf(
                    "bridge_roundtrip (host clock): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                    gaps[gaps.size() / 2], gaps[gaps.size() * 99 / 100], gaps.back());
            }
            app.exit(status);
            return std::string("null");
        }
        return make_error("Command " + call.command + " not allowed by ACL");
    });
    const std::string html = page(calls);
    builder.set_setup([](const AppHandle& app) -> Status {
        WindowSpec spec;
        spec.label = "main";
        spec.url = "ruvia://localhost/index.html";
        spec.width = 800;
        spec.height = 600;
        auto created = app->create_window(spec);
        return created ? Status::success() : Status(created.error());
    });
    PlatformContext context;
    context.app_identifier = "example.ruvia.bench.desktop";
    context.product_name = "RUVIA";
    context.content = [&html](std::string_view path) -> std::optional<Content> {
        if (path == "/index.html") {
            return Content{"text/html", html};
        }
        return std::nullopt;
    };
    auto built = builder.build(std::move(context));
    if (!built || !built->application) {
        std::fprintf(stderr, "bridge_roundtrip: the application could not be built\n");
        return 1;
    }
    const int exit_status = built->application->run();
    built->application.reset();
    return exit_status == 0 ? status : exit_status;
}
