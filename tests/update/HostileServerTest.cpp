// A hostile update server on loopback against the download and install side: too large by
// its header or by its body, endless, slow or stalled transfers, and signed files of the wrong
// kind. Every refusal is one error (one line of the cycle), within the bounds, and leaves the
// program file as it was. The bounds are shortened here so that the cases run in seconds.
#include "platform/qt/Facilities.h"
#include "platform/qt/InstallerLauncher.h"
#include "platform/qt/QtHttp.h"
#include "update/AppImageUpdate.h"
#include "update/Probation.h"
#include "update/UpdateServer.h"
#include "update/UpdateTestSupport.h"
#include "update/Updater.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ruvia::update;
using update_test::Route;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr std::uint64_t kCap = 1 << 20;

QString program_in(const QTemporaryDir& dir) {
    return dir.path() + QStringLiteral("/RUVIA.AppImage");
}

// The files beside the program, sorted, with the program's own name shortened to "P".
QStringList beside(const QTemporaryDir& dir) {
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (auto& name : names) {
        name.replace(QStringLiteral("RUVIA.AppImage"), QStringLiteral("P"));
        if (name.startsWith(QLatin1String(".P.previous-")))
            name = QStringLiteral(".P.previous-*");
        if (name.startsWith(QLatin1String(".P.0.4.0.update-")))
            name = QStringLiteral(".P.0.4.0.update-*");
    }
    names.sort();
    return names;
}

// A program that starts: a copy of a system tool; marked as an AppImage of this machine when
// it is the new release.
QByteArray runnable(const char* tool, bool appimage) {
    QByteArray b = update_test::read_file(QString::fromLatin1(tool));
    if (appimage && b.size() > 16) {
        b[8] = 'A';
        b[9] = 'I';
        b[10] = 2;
    }
    return b;
}

bool starts(const QString& program) {
    QProcess p;
    p.start(program, {QStringLiteral("0")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// An HTTP proxy on loopback that answers every CONNECT with 407, on a thread of its own (the
// client blocks the test thread), and keeps what it was sent.
class RefusingProxy {
  public:
    RefusingProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RefusingProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    QByteArray seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    quint16 port = 0;

  private:
    void run() {
        for (;;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            timeval limit{5, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            QByteArray pending;
            char buf[4096];
            for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
                pending.append(buf, n);
                {
                    std::lock_guard lock(mutex_);
                    seen_.append(buf, n);
                }
                for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
                    pending.remove(0, end + 4);
                    static const char answer[] =
                        "HTTP/1.1 407 Proxy Authentication Required\r\n"
                        "Proxy-Authenticate: Basic realm=\"corp\"\r\nContent-Length: 0\r\n\r\n";
                    (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
                }
            }
            ::close(c);
        }
    }
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    QByteArray seen_;
};

// Sets environment variables for one case and puts them back afterwards.
struct EnvironmentFor {
    explicit EnvironmentFor(std::initializer_list<std::pair<const char*, QByteArray>> values) {
        for (const auto& [name, value] : values) {
            saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        }
    }
    ~EnvironmentFor() {
        for (const auto& [name, value, was_set] : saved)
            was_set ? qputenv(name, value) : qunsetenv(name);
    }
    std::vector<std::tuple<const char*, QByteArray, bool>> saved;
};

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

    // The current row's route, served under prefix: its download is refused with the row's
    // error within the row's time, and nothing is left of the staged file.
    void expect_refused_download(const QByteArray& prefix) {
        QFETCH(Route, route);
        QFETCH(QString, error);
        QFETCH(int, within_ms);
        const QByteArray path = prefix + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        fixture_.server->set_route(path, route);
        QElapsedTimer clock;
        clock.start();
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("installer.download"));
        auto bytes =
            download(offer(QString::fromLatin1(path)), *fixture_.http, file.toStdString(), {}, {});
        QVERIFY2(!bytes.ok(), "the hostile answer was taken");
        QCOMPARE(QString::fromStdString(bytes.error().text), error);
        QVERIFY(!QFile::exists(file));
        QVERIFY2(clock.elapsed() <= within_ms, qPrintable(QString::number(clock.elapsed())));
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
    void hostile_downloads() { expect_refused_download("/hostile/"); }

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
        Route slow_trailers;
        slow_trailers.raw_prefix = trailers.raw_prefix;
        slow_trailers.raw_pump = "T: t\r\n";
        slow_trailers.pump_ms = 50;
        QTest::addRow("trailers one line every 50 ms")
            << slow_trailers << QStringLiteral("the answer's head did not arrive within 800 ms")
            << 1500;
        // Framing and field values that a second reader of the same bytes could take otherwise.
        Route lengths;
        lengths.raw_prefix =
            ok_line + "Content-Length: 2\r\nContent-Length: 12\r\n\r\nMZ0123456789";
        QTest::addRow("two Content-Length values")
            << lengths << QStringLiteral("the answer's Content-Length fields disagree") << 700;
        const QString malformed = QStringLiteral("the answer's head has a malformed field");
        Route forged_line;
        forged_line.raw_prefix = "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/\r"
                                 "RUVIA: actualização instalada\r\n\r\n";
        QTest::addRow("bare CR in a field") << forged_line << malformed << 700;
        Route leaky;
        leaky.raw_prefix = "HTTP/1.1 302 Found\r\nLocation: http://ops:pw@127.0.0.1:9/get\x1b[2K?"
                           "token=s3cret#part\r\n\r\n";
        QTest::addRow("redirect to http with a token")
            << leaky
            << QStringLiteral("the answer redirects from https to an insecure address: "
                              "http://127.0.0.1:9/get%1B[2K")
            << 700;
        Route nul;
        nul.raw_prefix = ok_line + QByteArray("X-A: a\0b\r\nContent-Length: 2\r\n\r\nMZ", 34);
        QTest::addRow("NUL in a field") << nul << malformed << 700;
    }
    void hostile_heads() { expect_refused_download("/head/"); }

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
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("installer.download"));
        auto bytes = download(o, *fixture_.http, file.toStdString(), {}, {});
        if (error.isEmpty()) {
            QVERIFY2(bytes.ok(), bytes.ok() ? "" : bytes.error().text.c_str());
            QCOMPARE(update_test::read_file(file), route.body);
            return;
        }
        QVERIFY2(!bytes.ok(), "the trickle was taken");
        QCOMPARE(QString::fromStdString(bytes.error().text), error);
        QVERIFY2(clock.elapsed() <= 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // A corporate proxy from the environment that wants credentials: the request goes through
    // it (CONNECT), and its refusal is one clear error that names the proxy, never the
    // credentials, which go to the proxy alone.
    void proxy_asking_for_credentials_data() {
        QTest::addColumn<QByteArray>("credentials");
        QTest::addRow("none") << QByteArray();
        QTest::addRow("refused") << QByteArray("alice:s3cret@");
    }
    void proxy_asking_for_credentials() {
        QFETCH(QByteArray, credentials);
        RefusingProxy proxy;
        QVERIFY(proxy.port != 0);
        const QByteArray address =
            "http://" + credentials + "127.0.0.1:" + QByteArray::number(proxy.port);
        const EnvironmentFor env{{"https_proxy", address}, {"http_proxy", address},
                                 {"HTTPS_PROXY", {}},      {"HTTP_PROXY", {}},
                                 {"no_proxy", {}},         {"NO_PROXY", {}}};
        UpdateOffer o = offer(QStringLiteral("/unused"));
        o.download_url = "https://updates.example/RUVIA-0.4.0.AppImage";
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("installer.download"));
        auto bytes = download(o, *fixture_.http, file.toStdString(), {}, {});
        QVERIFY2(!bytes.ok(), "the refused request was taken");
        const QString text = QString::fromStdString(bytes.error().text);
        QCOMPARE(text, QStringLiteral("the proxy 127.0.0.1:%1 refused the request: it requires "
                                      "authentication")
                           .arg(proxy.port));
        QVERIFY(proxy.seen().startsWith("CONNECT updates.example:443 HTTP/1.1\r\n"));
        if (!credentials.isEmpty())
            QVERIFY(proxy.seen().contains(QByteArray(QByteArray("Proxy-Authorization: Basic ") +
                                                     QByteArray("alice:s3cret").toBase64())));
        QVERIFY(!QFile::exists(file));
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

    // What a start finds of an earlier swap, and what it makes of it: the previous program is
    // "old", the new one (0.4.0) "new"; "link" is a second name of the running file.
    void start_recovery_data() {
        QTest::addColumn<QString>("program");  // what is in the program's place
        QTest::addColumn<QString>("previous"); // "", "old" or "link"
        QTest::addColumn<bool>("staged");      // the staged 0.4.0 is still beside it
        QTest::addColumn<QByteArray>("note");  // versao-em-prova, "-": none
        QTest::addColumn<QString>("running");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("program_after");
        QTest::addColumn<QByteArray>("note_after");
        QTest::addColumn<QByteArray>("failed_after");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("record_after"); // versao-mais-alta, "-": none
        using O = StartOutcome;
        QTest::addRow("nothing left")
            << "old"
            << "" << false << QByteArray("-") << "0.3.2" << int(O::Normal) << "old"
            << QByteArray("-") << QByteArray("-") << "" << QByteArray("-");
        QTest::addRow("killed after the note, before the swap")
            << "old"
            << "" << true << QByteArray("0.4.0 swapped\n") << "0.3.2" << int(O::Normal) << "old"
            << QByteArray("-") << QByteArray("-") << "an interrupted update to 0.4.0 was undone"
            << QByteArray("-");
        QTest::addRow("killed between the link and the rename")
            << "old"
            << "link" << true << QByteArray("0.4.0 swapped\n") << "0.3.2" << int(O::Normal) << "old"
            << QByteArray("-") << QByteArray("-") << "an interrupted update to 0.4.0 was undone"
            << QByteArray("-");
        QTest::addRow("first start of the new program")
            << "new"
            << "old" << false << QByteArray("0.4.0 swapped\n") << "0.4.0" << int(O::OnProbation)
            << "new" << QByteArray("0.4.0 started\n") << QByteArray("-") << "" << QByteArray("-");
        QTest::addRow("swapped in by an older shell")
            << "new"
            << "old" << false << QByteArray("-") << "0.4.0" << int(O::OnProbation) << "new"
            << QByteArray("0.4.0 started\n") << QByteArray("-") << "" << QByteArray("-");
        QTest::addRow("second start of a new program that did not get through")
            << "new"
            << "old" << false << QByteArray("0.4.0 started\n") << "0.4.0" << int(O::PutBack)
            << "old" << QByteArray("0.4.0 started\n") << QByteArray("0.4.0\n")
            << "the update to 0.4.0 did not get through its first start before; the previous "
               "program is put back and started, and 0.4.0 is not installed again"
            << QByteArray("-");
        QTest::addRow("previous program back after the new one failed")
            << "old"
            << "" << false << QByteArray("0.4.0 started\n") << "0.3.2" << int(O::RolledBack)
            << "old" << QByteArray("-") << QByteArray("0.4.0\n")
            << "the update to 0.4.0 did not start properly and was rolled back; it is not "
               "installed again"
            << QByteArray("-");
        QTest::addRow("previous program back after the new one never ran")
            << "old"
            << "" << false << QByteArray("0.4.0 swapped\n") << "0.3.2" << int(O::RolledBack)
            << "old" << QByteArray("-") << QByteArray("0.4.0\n")
            << "the update to 0.4.0 did not start properly and was rolled back; it is not "
               "installed again"
            << QByteArray("-");
        QTest::addRow("got through, killed before the note went")
            << "new"
            << "" << false << QByteArray("0.4.0 started\n") << "0.4.0" << int(O::Normal) << "new"
            << QByteArray("-") << QByteArray("-") << "" << QByteArray("-");
        QTest::addRow("damaged note")
            << "new"
            << "old" << false << QByteArray("0.4.0 started!\n") << "0.4.0" << int(O::OnProbation)
            << "new" << QByteArray("0.4.0 started\n") << QByteArray("-") << "" << QByteArray("-");
        // The note keeps the version as offered, whatever the new program's build calls itself.
        QTest::addRow("offered as 0.4.0, built as 0.4.0-rc.1, second start")
            << "new"
            << "old" << false << QByteArray("0.4.0 started\n") << "0.4.0-rc.1" << int(O::PutBack)
            << "old" << QByteArray("0.4.0 started\n") << QByteArray("0.4.0\n")
            << "the update to 0.4.0 did not get through its first start before; the previous "
               "program is put back and started, and 0.4.0 is not installed again"
            << QByteArray("-");
        // Quit by its user during its probation while no previous shell watched (it was ended
        // too): that passes it. Quit, but then ended by the watch (it hung on its way out): not.
        QTest::addRow("quit by its user, nobody watching")
            << "new"
            << "old" << false << QByteArray("0.4.0 quit\n") << "0.4.0" << int(O::Normal) << "new"
            << QByteArray("-") << QByteArray("-")
            << "the update to 0.4.0 was quit by its user during its probation; it stays"
            << QByteArray("0.4.0\n");
        QTest::addRow("previous program back after the new one hung on its way out")
            << "old"
            << "" << false << QByteArray("0.4.0 quit\n") << "0.3.2" << int(O::RolledBack) << "old"
            << QByteArray("-") << QByteArray("0.4.0\n")
            << "the update to 0.4.0 did not start properly and was rolled back; it is not "
               "installed again"
            << QByteArray("-");
    }

    void start_recovery() {
        QFETCH(QString, program);
        QFETCH(QString, previous);
        QFETCH(bool, staged);
        QFETCH(QByteArray, note);
        QFETCH(QString, running);
        QFETCH(int, outcome);
        QFETCH(QString, program_after);
        QFETCH(QByteArray, note_after);
        QFETCH(QByteArray, failed_after);
        QFETCH(QString, line);
        QFETCH(QByteArray, record_after);
        QTemporaryDir tmp, data;
        const QString target = program_in(tmp);
        QVERIFY(update_test::write_file(target, program.toLatin1()));
        if (previous == QLatin1String("old"))
            QVERIFY(update_test::write_file(
                tmp.path() + QStringLiteral("/.RUVIA.AppImage.previous-ab12cd"), "old"));
        if (previous == QLatin1String("link"))
            QVERIFY(::link(QFile::encodeName(target).constData(),
                           QFile::encodeName(tmp.path() +
                                             QStringLiteral("/.RUVIA.AppImage.previous-ab12cd"))
                               .constData()) == 0);
        if (staged)
            QVERIFY(update_test::write_file(
                tmp.path() + QStringLiteral("/.RUVIA.AppImage.0.4.0.update-Zz9Zz9"), "new"));
        const QString note_file = data.path() + QStringLiteral("/versao-em-prova");
        const QString failed_file = data.path() + QStringLiteral("/versoes-falhadas");
        if (note != "-")
            QVERIFY(update_test::write_file(note_file, note));

        const auto found = recover_at_start(target.toStdString(), data.path().toStdString(),
                                            SemVer::parse(running.toStdString()).value());
        QCOMPARE(int(found.outcome), outcome);
        QCOMPARE(QString::fromStdString(found.line), line);
        QCOMPARE(QString::fromLatin1(update_test::read_file(target)), program_after);
        QCOMPARE(QFile::exists(note_file) ? update_test::read_file(note_file) : QByteArray("-"),
                 note_after);
        QCOMPARE(QFile::exists(failed_file) ? update_test::read_file(failed_file) : QByteArray("-"),
                 failed_after);
        const QString record_file = data.path() + QStringLiteral("/versao-mais-alta");
        QCOMPARE(QFile::exists(record_file) ? update_test::read_file(record_file) : QByteArray("-"),
                 record_after);
        // The previous program stays only while the new one is on probation.
        const bool kept = outcome == int(StartOutcome::OnProbation);
        QCOMPARE(beside(tmp).contains(QStringLiteral(".P.previous-*")), kept);
        if (kept) {
            QVERIFY(end_probation(target.toStdString(), data.path().toStdString()).ok());
            QCOMPARE(beside(tmp), QStringList{QStringLiteral("P")});
            QVERIFY(!QFile::exists(note_file));
        }
    }

    // The user quits the new program during its probation: it notes that before it ends, and
    // the previous program's watch, asking the question the swap gave it, finds it passed.
    // Without the note (it ended otherwise), or once the probation is over, it is no pass.
    void user_quit_in_probation_data() {
        QTest::addColumn<QString>("before"); // "started", "passed" (probation over) or "none"
        QTest::addColumn<bool>("quit");      // the user quit it
        QTest::addColumn<bool>("passed");    // what the watch is told
        QTest::addRow("quit on probation") << "started" << true << true;
        QTest::addRow("ended on probation") << "started" << false << false;
        QTest::addRow("quit before its first start") << "none" << true << false;
        QTest::addRow("quit after its probation") << "passed" << true << false;
    }
    void user_quit_in_probation() {
        QFETCH(QString, before);
        QFETCH(bool, quit);
        QFETCH(bool, passed);
        QTemporaryDir tmp, data;
        const QString target = program_in(tmp);
        QVERIFY(update_test::write_file(target, runnable("/bin/true", false)));
        const auto staged = fs::path(tmp.path().toStdString()) /
                            staged_name(target.toStdString(), "0.4.0", "Ab3xYz");
        QVERIFY(update_test::write_file(QString::fromStdString(staged.string()),
                                        runnable("/bin/sleep", true)));
        ruvia::platform::SystemInstallerLauncher launcher;
        AppImageUpdate update;
        update.version = "0.4.0";
        update.arch = "x86_64";
        update.answer_within = std::chrono::seconds(20);
        update.confirm_within = std::chrono::seconds(20);
        update.data_dir = fs::path(data.path().toStdString());
        QVERIFY(install_appimage(update, staged, target.toStdString(), &launcher).ok());
        const auto replaced = launcher.replaced();
        QVERIFY(replaced && replaced->quit_by_user);

        // The new program, in the previous one's place.
        const fs::path program = target.toStdString(), dir = data.path().toStdString();
        if (before != QLatin1String("none"))
            QCOMPARE(recover_at_start(program, dir, SemVer::parse("0.4.0").value()).outcome,
                     StartOutcome::OnProbation);
        if (before == QLatin1String("passed"))
            QVERIFY(end_probation(program, dir).ok());
        if (quit)
            note_user_quit(program, dir);
        QCOMPARE(replaced->quit_by_user(), passed);

        const QString record_file = data.path() + QStringLiteral("/versao-mais-alta");
        QCOMPARE(QFile::exists(record_file), passed);
        QCOMPARE(beside(tmp).contains(QStringLiteral(".P.previous-*")),
                 before != QLatin1String("passed") && !passed);
        QVERIFY(failed_versions(dir).empty());
        if (passed) {
            QCOMPARE(update_test::read_file(record_file), QByteArray("0.4.0\n"));
            QVERIFY(!QFile::exists(data.path() + QStringLiteral("/versao-em-prova")));
        }
    }

    // The failed-versions record is bounded: the newest 16, each once; a damaged or oversized
    // record, or one that is not a regular file, is none.
    void failed_versions_are_bounded() {
        QTemporaryDir data;
        const std::filesystem::path dir = data.path().toStdString();
        for (int i = 0; i < 20; ++i)
            remember_failed_version(dir, SemVer::parse("0.4." + std::to_string(i)).value());
        remember_failed_version(dir, SemVer::parse("0.4.19").value());
        const auto kept = failed_versions(dir);
        QCOMPARE(kept.size(), kMaxFailedVersions);
        QCOMPARE(kept.front().to_string(), std::string("0.4.4"));
        QCOMPARE(kept.back().to_string(), std::string("0.4.19"));
        const QString file = data.path() + QStringLiteral("/versoes-falhadas");
        QVERIFY(update_test::write_file(file, QByteArray(5000, '1')));
        QVERIFY(failed_versions(dir).empty());
        QVERIFY(QFile::remove(file));
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        QVERIFY(failed_versions(dir).empty()); // and does not block
    }

    // kill -9 of the old program at every step of the swap leaves a program that starts, and
    // the next start (of whatever is in the program's place) finishes or undoes the swap.
    void kill_at_every_step_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("new_in_place");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("left"); // after the start and its first cycle's tidy-up
        using O = StartOutcome;
        const QStringList alone{QStringLiteral("P")};
        QTest::addRow("staged") << "staged" << false << int(O::Normal) << alone;
        QTest::addRow("noted") << "noted" << false << int(O::Normal) << alone;
        QTest::addRow("linked") << "linked" << false << int(O::Normal) << alone;
        const QStringList on_probation{QStringLiteral(".P.previous-*"), QStringLiteral("P")};
        QTest::addRow("renamed") << "renamed" << true << int(O::OnProbation) << on_probation;
        QTest::addRow("waiting for the new program")
            << "waiting" << true << int(O::OnProbation) << on_probation;
    }
    void kill_at_every_step() {
        QFETCH(QString, step);
        QFETCH(bool, new_in_place);
        QFETCH(int, outcome);
        QFETCH(QStringList, left);
        QTemporaryDir tmp, data;
        const QString target = program_in(tmp);
        const QByteArray old_program = runnable("/bin/true", false);
        const QByteArray new_program = runnable("/bin/sleep", true);
        QVERIFY(update_test::write_file(target, old_program));
        QVERIFY(
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString new_file = data.path() + QStringLiteral("/new.bin");
        QVERIFY(update_test::write_file(new_file, new_program));

        QProcess child;
        child.start(QStringLiteral(RUVIA_SWAP_CHILD), {target, new_file, data.path(), step});
        QVERIFY(child.waitForStarted());
        if (step == QLatin1String("waiting")) {
            QVERIFY(child.waitForReadyRead(10000));
            QCOMPARE(child.readLine().trimmed(), QByteArray("waiting"));
            QTest::qWait(300); // the new program runs, the old one watches it
            child.kill();
        }
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(update_test::read_file(target), new_in_place ? new_program : old_program);
        QVERIFY(starts(target));
        const auto found =
            recover_at_start(target.toStdString(), data.path().toStdString(),
                             SemVer::parse(new_in_place ? "0.4.0" : "0.3.2").value());
        QCOMPARE(int(found.outcome), outcome);
        remove_interrupted_update_files(target.toStdString());
        QCOMPARE(beside(tmp), left);
        QVERIFY(starts(target));
        if (!new_in_place)
            return;
        // The new program's probation ends without its first check (it was only a sleep): its
        // next start puts the previous program back, which then remembers the version.
        const auto again = recover_at_start(target.toStdString(), data.path().toStdString(),
                                            SemVer::parse("0.4.0").value());
        QCOMPARE(again.outcome, StartOutcome::PutBack);
        QCOMPARE(update_test::read_file(target), old_program);
        QVERIFY(starts(target));
        const auto back = recover_at_start(target.toStdString(), data.path().toStdString(),
                                           SemVer::parse("0.3.2").value());
        QCOMPARE(back.outcome, StartOutcome::RolledBack);
        QCOMPARE(beside(tmp), QStringList{QStringLiteral("P")});
        QCOMPARE(failed_versions(data.path().toStdString()).size(), std::size_t{1});
    }

    // kill -9 while the new file was written leaves it beside the program; the next cycle
    // removes it, and only what an update leaves. A kept previous program is the start's
    // recovery's: during a probation it is the way back.
    void interrupted_update_is_tidied() {
        QTemporaryDir tmp;
        const QDir d(tmp.path());
        const QStringList leftovers{QStringLiteral(".RUVIA.AppImage.0.4.0.update-Ab3xYz"),
                                    QStringLiteral(".RUVIA.AppImage.0.4.0-rc.1.update-000000")};
        const QStringList kept{QStringLiteral("RUVIA.AppImage"),
                               QStringLiteral(".RUVIA.AppImage.previous-k2m9q0"),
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
