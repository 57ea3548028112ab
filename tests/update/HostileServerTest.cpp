// A hostile update server on loopback against the download and install side: too large by
// its header or by its body, endless, slow or stalled transfers, and signed files of the wrong
// kind. Every refusal is one error (one line of the cycle), within the bounds, and leaves the
// program file as it was. The bounds are shortened here so that the cases run in seconds.
#include "platform/qt/Facilities.h"
#include "platform/qt/QtHttp.h"
#include "update/AppImageUpdate.h"
#include "update/UpdateServer.h"
#include "update/UpdateTestSupport.h"
#include "update/Updater.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace ruvia::update;
using update_test::Route;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr std::uint64_t kCap = 1 << 20;

} // namespace

Q_DECLARE_METATYPE(update_test::Route)

class HostileServerTest final : public QObject {
    Q_OBJECT

    update_test::ServerFixture fixture_;

    UpdateOffer offer(const QString& path) const {
        UpdateOffer o;
        o.version = "0.4.0";
        o.download_url = fixture_.server->url(path).toStdString();
        o.installer_limits = {kCap, milliseconds(800), milliseconds(3000)};
        o.pubkey = fixture_.pubkey;
        return o;
    }

  private Q_SLOTS:
    void initTestCase() {
        const QString failed = fixture_.set_up();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() { fixture_.tear_down(); }

    void hostile_downloads_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("within_ms"); // the refusal comes no later than this
        const QByteArray big(3 << 20, 'M');
        Route header;
        header.body = big;
        QTest::addRow("oversize by header")
            << header << "the answer announces 3145728 bytes, more than the limit of 1048576 bytes"
            << 2000;
        Route body;
        body.body = big;
        body.no_length = true;
        QTest::addRow("oversize by body")
            << body << "the answer is larger than the limit of 1048576 bytes" << 2000;
        Route endless;
        endless.endless = true;
        QTest::addRow("endless body")
            << endless << "the answer is larger than the limit of 1048576 bytes" << 2000;
        Route slow;
        slow.body = QByteArray(100, 'M');
        slow.trickle_ms = 100;
        QTest::addRow("slow body") << slow << "the transfer took longer than 3 s" << 4500;
        Route stalled;
        stalled.body = QByteArray(1000, 'M');
        stalled.stall_after = 10;
        QTest::addRow("stalled body") << stalled << "no data arrived for 800 ms" << 2500;
        Route silent;
        silent.delay_ms = 60000;
        QTest::addRow("no answer at all") << silent << "no data arrived for 800 ms" << 2500;
    }
    void hostile_downloads() {
        QFETCH(Route, route);
        QFETCH(QString, error);
        QFETCH(int, within_ms);
        const QByteArray path =
            "/hostile/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        fixture_.server->set_route(path, route);
        QElapsedTimer clock;
        clock.start();
        auto bytes = download(offer(QString::fromLatin1(path)), *fixture_.http, {}, {});
        QVERIFY2(!bytes.ok(), "the hostile answer was taken");
        QCOMPARE(QString::fromStdString(bytes.error().text), error);
        QVERIFY2(clock.elapsed() <= within_ms, qPrintable(QString::number(clock.elapsed())));
    }

    // Heads that never end, or end too late: each is refused within its bound, before the
    // stall time where bytes keep coming, and the stall time is not renewed by head bytes.
    void hostile_heads_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("within_ms");
        const QByteArray ok_line = "HTTP/1.1 200 OK\r\n";
        const QString too_large = QStringLiteral("the answer's head is larger than 64 KiB");
        Route endless;
        endless.raw_prefix = ok_line;
        endless.raw_pump = "X-Flood: " + QByteArray(1000, 'x') + "\r\n";
        QTest::addRow("endless head") << endless << too_large << 700;
        Route line;
        line.raw_prefix = ok_line + "X-Flood: ";
        line.raw_pump = QByteArray(4096, 'x');
        QTest::addRow("endless field") << line << too_large << 700;
        Route status;
        status.raw_prefix = "HTTP/1.1 200 ";
        status.raw_pump = QByteArray(4096, 'x');
        QTest::addRow("endless status line") << status << too_large << 700;
        Route interim;
        interim.raw_pump = "HTTP/1.1 100 Continue\r\n\r\n";
        QTest::addRow("endless interim answers") << interim << too_large << 700;
        Route fields;
        fields.raw_prefix = ok_line;
        for (int i = 0; i < 101; ++i)
            fields.raw_prefix += "X-" + QByteArray::number(i) + ": y\r\n";
        fields.raw_prefix += "Content-Length: 2\r\n\r\nMZ";
        QTest::addRow("101 fields")
            << fields << QStringLiteral("the answer's head has more than 100 fields") << 700;
        Route trickle;
        trickle.raw_prefix = ok_line;
        trickle.raw_pump = "X: y\r\n";
        trickle.pump_ms = 50;
        QTest::addRow("head one field every 50 ms")
            << trickle << QStringLiteral("the answer's head did not arrive within 800 ms") << 1500;
        Route chunk_line;
        chunk_line.raw_prefix = ok_line + "Transfer-Encoding: chunked\r\n\r\n";
        chunk_line.raw_pump = QByteArray(1024, '0');
        QTest::addRow("endless chunk size")
            << chunk_line
            << QStringLiteral("the answer has a chunk-size line longer than 4096 bytes") << 700;
        Route trailers;
        trailers.raw_prefix = ok_line + "Transfer-Encoding: chunked\r\n\r\n2\r\nMZ\r\n0\r\n";
        trailers.raw_pump = "T: " + QByteArray(1000, 't') + "\r\n";
        QTest::addRow("endless trailers") << trailers << too_large << 700;
    }
    void hostile_heads() {
        QFETCH(Route, route);
        QFETCH(QString, error);
        QFETCH(int, within_ms);
        const QByteArray path = "/head/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        fixture_.server->set_route(path, route);
        QElapsedTimer clock;
        clock.start();
        auto bytes = download(offer(QString::fromLatin1(path)), *fixture_.http, {}, {});
        QVERIFY2(!bytes.ok(), "the hostile answer was taken");
        QCOMPARE(QString::fromStdString(bytes.error().text), error);
        QVERIFY2(clock.elapsed() <= within_ms, qPrintable(QString::number(clock.elapsed())));
    }

    // The installer has no total bound but a rate rule (here: 4 KiB in the last second): a
    // slow link that takes longer than the manifest's 3 s passes, a trickle does not.
    void rate_rule_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("error"); // empty: downloaded
        Route slow;
        slow.body = QByteArray(300 << 10, 'M');
        slow.trickle_ms = 100;
        slow.trickle_bytes = 8 << 10;
        QTest::addRow("80 KiB/s for 3.8 s") << slow << QString();
        Route trickle;
        trickle.body = QByteArray(100000, 'M');
        trickle.trickle_ms = 20;
        trickle.trickle_bytes = 50;
        QTest::addRow("2.5 KiB/s")
            << trickle << QStringLiteral("fewer than 4 KiB arrived in the last 1 s");
    }
    void rate_rule() {
        QFETCH(Route, route);
        QFETCH(QString, error);
        const QByteArray path = "/rate/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        fixture_.server->set_route(path, route);
        UpdateOffer o = offer(QString::fromLatin1(path));
        o.installer_limits = {kCap, milliseconds(800), milliseconds(0), 4096, milliseconds(1000)};
        QElapsedTimer clock;
        clock.start();
        auto bytes = download(o, *fixture_.http, {}, {});
        if (error.isEmpty()) {
            QVERIFY2(bytes.ok(), bytes.ok() ? "" : bytes.error().text.c_str());
            QCOMPARE(bytes->size(), static_cast<std::size_t>(route.body.size()));
            return;
        }
        QVERIFY2(!bytes.ok(), "the trickle was taken");
        QCOMPARE(QString::fromStdString(bytes.error().text), error);
        QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void stalled_manifest_ends_the_check() {
        Route stalled;
        stalled.body = QByteArray("{\"version\":\"0.4.0\",\"platforms\":{}}");
        stalled.stall_after = 10;
        fixture_.server->set_route("/stalled.json", stalled);
        UpdaterSettings s;
        s.endpoints = {fixture_.server->url(QStringLiteral("/stalled.json")).toStdString()};
        s.pubkey = fixture_.pubkey;
        BuildInputs in;
        in.current_version = SemVer::parse("0.3.2").value();
        in.executable_path = fs::path("/opt/ruvia/ruvia-desktop");
        in.os_name = "windows";
        auto updater = build_updater(s, std::move(in)).value();
        updater.manifest_limits = {0, milliseconds(800), milliseconds(3000)};
        QElapsedTimer clock;
        clock.start();
        auto r = check(updater, *fixture_.http);
        QVERIFY(!r.ok());
        QCOMPARE(QString::fromStdString(r.error().text),
                 QStringLiteral("no data arrived for 800 ms"));
        QVERIFY(clock.elapsed() < 2500);
        // The next cycle runs as usual.
        Route empty;
        empty.status = 204;
        fixture_.server->set_route("/stalled.json", empty);
        auto next = check(updater, *fixture_.http);
        QVERIFY2(next.ok(), next.ok() ? "" : next.error().text.c_str());
    }

    // Validly signed files of another kind than this copy installs: nothing is replaced.
    void wrong_package_kind_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QString not_appimage = QStringLiteral("the update is not an AppImage for x86_64");
        QTest::addRow("Windows installer for an AppImage")
            << "linux" << update_test::nsis_installer("0.4.0") << not_appimage;
        QTest::addRow("AppImage of another architecture")
            << "linux" << update_test::appimage_file("arm64", 183) << not_appimage;
        QByteArray plain_elf = update_test::appimage_file("no marks");
        plain_elf[8] = plain_elf[9] = plain_elf[10] = 0;
        QTest::addRow("ELF without the AppImage marks") << "linux" << plain_elf << not_appimage;
        QTest::addRow("script for an AppImage")
            << "linux" << QByteArray("#!/bin/sh\nexit 0\n") << not_appimage;
        QTest::addRow("MZ text for Windows")
            << "windows" << QByteArray("MZ but not a program")
            << "the update is not an NSIS installer or an MSI package for Windows";
    }
    void wrong_package_kind() {
        QFETCH(QString, os);
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        const QString file = fixture_.dir.path() + QStringLiteral("/kind.bin");
        update_test::write_file(file, content);
        const std::string sig = update_test::minisign_sign(
            fixture_.dir.path(), QStringLiteral("release"), file, QStringLiteral("version:0.4.0"));
        QVERIFY(!sig.empty());
        fixture_.server->set_route("/kind.bin", Route{200, content, {}, 0, false, false});
        UpdateOffer o = offer(QStringLiteral("/kind.bin"));
        o.signature = sig;
        o.os_name = os.toStdString();
        o.app_name = "RUVIA";
        const QString running = tmp.path() + QStringLiteral("/RUVIA.AppImage");
        QVERIFY(update_test::write_file(running, "the running program"));
        update_test::RenamingLauncher launcher;
        int started = 0;
        InstallEnvironment env;
        env.temp_root = tmp.path().toStdString() + "/temp";
        fs::create_directory(env.temp_root);
        env.appimage = running.toStdString();
        env.launcher = &launcher;
        env.windows.start = [&started](const std::string&, const std::string&) {
            ++started;
            return ruvia::Status{};
        };
        env.windows.exit_process = [](int) {};
        if (os == QLatin1String("linux"))
            o.package_kind = PackageKind::AppImage;
        auto s = download_and_install(o, *fixture_.http, {}, {}, env);
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), error);
        QCOMPARE(launcher.replaced, 0);
        QCOMPARE(started, 0);
        QCOMPARE(update_test::read_file(running), QByteArray("the running program"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QVERIFY(QDir(tmp.path() + QStringLiteral("/temp")).isEmpty());
    }

    // kill -9 while the new file was written leaves it beside the program; the next cycle
    // removes it, and only what an update leaves.
    void interrupted_update_is_tidied() {
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QStringList leftovers{QStringLiteral(".RUVIA.AppImage.0.4.0.update-Ab3xYz"),
                                    QStringLiteral(".RUVIA.AppImage.0.4.0-rc.1.update-000000"),
                                    QStringLiteral(".RUVIA.AppImage.previous-k2m9q0")};
        const QStringList kept{QStringLiteral("RUVIA.AppImage"),
                               QStringLiteral(".RUVIA.AppImage.0.4.0.update-toolong"),
                               QStringLiteral(".Other.AppImage.0.4.0.update-Ab3xYz"),
                               QStringLiteral("notes.update-Ab3xYz"),
                               QStringLiteral(".RUVIA.AppImage.previous-k2m9")};
        for (const auto& name : leftovers + kept)
            QVERIFY(update_test::write_file(d.filePath(name), "x"));
        QVERIFY(QFile::link(d.filePath(QStringLiteral("RUVIA.AppImage")),
                            d.filePath(QStringLiteral(".RUVIA.AppImage.previous-link00"))));
        remove_interrupted_update_files(d.filePath(QStringLiteral("RUVIA.AppImage")).toStdString());
        QStringList left = d.entryList(QDir::Files | QDir::Hidden | QDir::System);
        left.sort();
        QStringList expect = kept + QStringList{QStringLiteral(".RUVIA.AppImage.previous-link00")};
        expect.sort();
        QCOMPARE(left, expect);
    }
};

QTEST_GUILESS_MAIN(HostileServerTest)
#include "HostileServerTest.moc"
