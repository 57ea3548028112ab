// The update's exit path with the real engine: a page sets a cookie, and within a second the
// shell runs its clean-up before exit and ends the process at once, as it does after starting
// an installer. The next start must still send the cookie.
//
// The test runs itself twice as the shell ("child write <data> <url>", "child read <data>
// <url>") over one data folder, on the display and bus that the test started for both (the
// first child ends at once, so it must own nothing that would outlive it).
#include "FakeFacilities.h"
#include "LoopbackHttpServer.h"
#include "PlatformTestEnvironment.h"
#include "platform/qt/LocalSchemeHandler.h"
#include "platform/qt/QtApp.h"
#include "platform/qt/QtBuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace ruvia;
using namespace ruvia::platform;

namespace {

int run_shell(const std::string& mode, const std::filesystem::path& data_dir,
              const std::string& url, char* program) {
    register_local_scheme();
    int argc = 1;
    char* argv[] = {program, nullptr};
    QtBuilder builder(argc, argv, test::fake_factories(data_dir));
    builder.add_single_instance([](App&, const std::vector<std::string>&, const std::string&) {});
    builder.set_setup([mode, url](const AppHandle& app) -> Status {
        auto qt_app = std::static_pointer_cast<QtApp>(app);
        if (mode == "write") {
            QObject::connect(qt_app->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
                             qt_app->profile(), [app](const QNetworkCookie& cookie) {
                                 if (cookie.name() != "ruvia_update") {
                                     return;
                                 }
                                 // What the update does once its installer has started: from its
                                 // own thread, the clean-up and the end of the process.
                                 QTimer::singleShot(200, [app] {
                                     std::thread([app] {
                                         app->cleanup_before_exit();
                                         std::fflush(stdout);
                                         std::_Exit(0);
                                     }).detach();
                                 });
                             });
        }
        WindowSpec spec;
        spec.label = "main";
        spec.url = url;
        spec.title = "RUVIA";
        spec.width = 800;
        spec.height = 600;
        auto window = app->create_window(spec);
        return window ? Status::success() : Status(window.error());
    });
    PlatformContext context;
    context.app_identifier = "example.ruvia.exit-test.desktop";
    context.product_name = "RUVIA";
    auto built = builder.build(std::move(context));
    if (!built || !built->application) {
        return 3;
    }
    return built->application->run();
}

} // namespace

class TestUpdateExitPath final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cookie_survives_the_update_exit() {
        test::LoopbackHttpServer server;
        QVERIFY(server.start());
        server.route("/cookie", {200,
                                 "text/html",
                                 "<!doctype html><title>cookie</title>",
                                 {{"Set-Cookie", "ruvia_update=kept; Max-Age=86400; Path=/"}}});
        server.route("/check", {200, "text/html", "<!doctype html><title>check</title>", {}});
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QString self = QCoreApplication::applicationFilePath();

        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        writer.start(self, {QStringLiteral("child"), QStringLiteral("write"), data.path(),
                            QString::fromLatin1(server.url("/cookie"))});
        QVERIFY(writer.waitForStarted());
        QVERIFY(QTest::qWaitFor([&] { return writer.state() == QProcess::NotRunning; }, 90000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY(server.requested().contains("/cookie"));
        QFile cookies(data.filePath(QStringLiteral("webview/Cookies")));
        QVERIFY(cookies.open(QIODevice::ReadOnly));
        QVERIFY2(cookies.readAll().contains("ruvia_update"), "the cookie did not reach the disk");

        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedChannels);
        reader.start(self, {QStringLiteral("child"), QStringLiteral("read"), data.path(),
                            QString::fromLatin1(server.url("/check"))});
        QVERIFY(reader.waitForStarted());
        const bool asked =
            QTest::qWaitFor([&] { return server.requested().contains("/check"); }, 90000);
        reader.terminate();
        if (!reader.waitForFinished(10000)) {
            reader.kill();
            reader.waitForFinished(10000);
        }
        QVERIFY(asked);
        QCOMPARE(server.last_header("/check", "Cookie"), QByteArray("ruvia_update=kept"));
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "child") {
        return run_shell(argv[2], argv[3], argv[4], argv[0]);
    }
    test::PlatformTestEnvironment environment;
    if (!environment.start()) {
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestUpdateExitPath test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestUpdateExitPath.moc"
