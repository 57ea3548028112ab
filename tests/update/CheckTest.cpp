// The updater against a real HTTPS update server on loopback: the endpoint loop, request
// headers, certificates, the download, and download-and-install with minisign signatures.
#include "platform/qt/Facilities.h"
#include "platform/qt/QtHttp.h"
#include "update/UpdateServer.h"
#include "update/UpdateTestSupport.h"
#include "update/Updater.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <thread>

using namespace ruvia::update;
using update_test::Route;
namespace fs = std::filesystem;

class CheckTest final : public QObject {
    Q_OBJECT

    update_test::ServerFixture fixture_;
    std::unique_ptr<update_test::UpdateServer> wrong_host_server_;
    quint16 closed_port_ = 0;

    QByteArray manifest(const QString& version, const QString& url, const std::string& signature,
                        const QString& extra = {}) const {
        return QStringLiteral("{\"version\":\"%1\",%4\"platforms\":{\"windows-x86_64\":{\"url\":\"%"
                              "2\",\"signature\":\"%3\"}}}")
            .arg(version, url, QString::fromStdString(signature), extra)
            .toUtf8();
    }

    Updater updater(const QStringList& endpoints, const char* current = "0.3.2") const {
        UpdaterSettings s;
        for (const auto& e : endpoints)
            s.endpoints.push_back(e.toStdString());
        s.pubkey = fixture_.pubkey;
        BuildInputs in = update_test::windows_build(current);
        in.arguments = {"--hidden"};
        return build_updater(s, std::move(in)).value();
    }

    // A signed installer published at path; returns its signature setting. The trusted comment
    // names the file, as the release script writes it.
    std::string publish(const QByteArray& path, const QByteArray& content, const QString& comment,
                        const QString& key = QStringLiteral("release"), bool legacy = false) {
        const QString file = fixture_.dir.path() + QStringLiteral("/payload.bin");
        update_test::write_file(file, content);
        fixture_.server->set_route(path, Route{200, content, {}, 0, false, false});
        const QString name = QString::fromLatin1(path.mid(path.lastIndexOf('/') + 1));
        return update_test::minisign_sign(
            fixture_.dir.path(), key, file,
            QStringLiteral("file:") + name + QLatin1Char('\t') + comment, legacy);
    }

    UpdateOffer offer_for(const QByteArray& manifest_body) {
        fixture_.server->set_route("/offer.json", Route{200, manifest_body, {}, 0, false, false});
        auto r =
            check(updater({fixture_.server->url(QStringLiteral("/offer.json"))}), *fixture_.http);
        if (!r.ok() || !*r)
            qFatal("no offer: %s", r.ok() ? "none" : r.error().text.c_str());
        return **r;
    }

  private Q_SLOTS:
    void initTestCase() {
        const QString failed = fixture_.set_up();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(
            !update_test::make_minisign_key(fixture_.dir.path(), QStringLiteral("other")).empty());
        wrong_host_server_ =
            std::make_unique<update_test::UpdateServer>(fixture_.pki.wrong_host, fixture_.pki.key);
        QVERIFY(wrong_host_server_->start() != 0);
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        closed_port_ = probe.serverPort();
        probe.close();
    }

    void cleanupTestCase() {
        fixture_.tear_down();
        wrong_host_server_.reset();
    }

    void first_204_ends_check() {
        fixture_.server->set_route("/204", Route{204, {}, {}, 0, false, false});
        fixture_.server->set_route(
            "/later.json",
            Route{200,
                  manifest(QStringLiteral("0.4.0"), QStringLiteral("https://x.example/a.exe"), "s"),
                  {},
                  0,
                  false,
                  false});
        auto r = check(updater({fixture_.server->url(QStringLiteral("/204")),
                                fixture_.server->url(QStringLiteral("/later.json"))}),
                       *fixture_.http);
        QVERIFY(r.ok());
        QVERIFY(!*r);
        QCOMPARE(fixture_.server->hits("/later.json"), 0);
    }

    void unreachable_then_valid() {
        fixture_.server->set_route("/valid.json",
                                   Route{200,
                                         manifest(QStringLiteral("v0.4.0"),
                                                  QStringLiteral("https://x.example/a.exe"), "sig"),
                                         {},
                                         0,
                                         false,
                                         false});
        auto r =
            check(updater({QStringLiteral("https://127.0.0.1:%1/latest.json").arg(closed_port_),
                           fixture_.server->url(QStringLiteral("/valid.json"))}),
                  *fixture_.http);
        QVERIFY2(r.ok(), r.ok() ? "" : r.error().text.c_str());
        QVERIFY(*r);
        QCOMPARE(QString::fromStdString((*r)->version), QStringLiteral("0.4.0")); // the v is gone
        QCOMPARE(QString::fromStdString((*r)->download_url),
                 QStringLiteral("https://x.example/a.exe"));
        QCOMPARE(QString::fromStdString((*r)->current_version), QStringLiteral("0.3.2"));
    }

    void outcomes_data() {
        QTest::addColumn<QStringList>("paths"); // "closed" for the unreachable port
        QTest::addColumn<QString>("error");     // empty: an offer; "*": any error text
        QTest::addRow("all 404") << QStringList{QStringLiteral("/missing-1"),
                                                QStringLiteral("/missing-2")}
                                 << "Could not fetch a valid release JSON from the remote";
        QTest::addRow("unreachable only") << QStringList{QStringLiteral("closed")} << "*";
        QTest::addRow("bad pub_date then valid")
            << QStringList{QStringLiteral("/bad-date.json"), QStringLiteral("/valid.json")} << "";
        QTest::addRow("bad manifest then 404")
            << QStringList{QStringLiteral("/bad-date.json"), QStringLiteral("/missing")}
            << "invalid value for `pub_date`: *";
        QTest::addRow("unreachable then 404")
            << QStringList{QStringLiteral("closed"), QStringLiteral("/missing")} << "*";
        QTest::addRow("not json ends the check")
            << QStringList{QStringLiteral("/html"), QStringLiteral("/valid.json")} << "*";
        QTest::addRow("slow answer") << QStringList{QStringLiteral("/slow-manifest.json")} << "";
        QTest::addRow("500 then valid")
            << QStringList{QStringLiteral("/500"), QStringLiteral("/valid.json")} << "";
    }
    void outcomes() {
        QFETCH(QStringList, paths);
        QFETCH(QString, error);
        fixture_.server->set_route("/valid.json",
                                   Route{200,
                                         manifest(QStringLiteral("0.4.0"),
                                                  QStringLiteral("https://x.example/a.exe"), "sig"),
                                         {},
                                         0,
                                         false,
                                         false});
        fixture_.server->set_route(
            "/bad-date.json",
            Route{200,
                  manifest(QStringLiteral("0.4.0"), QStringLiteral("https://x.example/a.exe"),
                           "sig", QStringLiteral("\"pub_date\":\"2026-13-01T00:00:00Z\",")),
                  {},
                  0,
                  false,
                  false});
        fixture_.server->set_route("/slow-manifest.json",
                                   Route{200,
                                         manifest(QStringLiteral("0.4.0"),
                                                  QStringLiteral("https://x.example/a.exe"), "sig"),
                                         {},
                                         1500,
                                         false,
                                         false});
        fixture_.server->set_route("/html", Route{200, "<html></html>", {}, 0, false, false});
        fixture_.server->set_route("/500", Route{500, "oops", {}, 0, false, false});
        QStringList endpoints;
        for (const auto& p : paths)
            endpoints << (p == QLatin1String("closed")
                              ? QStringLiteral("https://127.0.0.1:%1/latest.json").arg(closed_port_)
                              : fixture_.server->url(p));
        const int before = fixture_.server->hits("/valid.json");
        auto r = check(updater(endpoints), *fixture_.http);
        if (error.isEmpty()) {
            QVERIFY2(r.ok(), r.ok() ? "" : r.error().text.c_str());
            QVERIFY(*r);
            return;
        }
        QVERIFY(!r.ok());
        QVERIFY(!r.error().text.empty());
        if (error.endsWith(QLatin1Char('*')))
            QVERIFY2(QString::fromStdString(r.error().text).startsWith(error.chopped(1)),
                     r.error().text.c_str());
        else
            QCOMPARE(QString::fromStdString(r.error().text), error);
        QCOMPARE(fixture_.server->hits("/valid.json"), before); // the html answer ended it
    }

    void same_or_older_version_is_no_update_data() {
        QTest::addColumn<QString>("version");
        QTest::addRow("same") << "0.3.2";
        QTest::addRow("older") << "0.3.1";
        QTest::addRow("pre-release of running") << "0.3.2-beta";
    }
    void same_or_older_version_is_no_update() {
        QFETCH(QString, version);
        // No entry for this build: a release that is not offered never looks for one.
        fixture_.server->set_route(
            "/old.json",
            Route{200,
                  QStringLiteral("{\"version\":\"%1\",\"platforms\":{}}").arg(version).toUtf8(),
                  {},
                  0,
                  false,
                  false});
        auto r =
            check(updater({fixture_.server->url(QStringLiteral("/old.json"))}), *fixture_.http);
        QVERIFY(r.ok());
        QVERIFY(!*r);
    }

    void request_headers_and_expansion() {
        fixture_.server->set_route("/t/windows/x86_64/nsis?v=0.3.2%2B1",
                                   Route{204, {}, {}, 0, false, false});
        auto r =
            check(updater({fixture_.server->url(QStringLiteral(
                              "/t/{{target}}/{{arch}}/{{bundle_type}}?v={{current_version}}"))},
                          "0.3.2+1"),
                  *fixture_.http);
        QVERIFY2(r.ok(), r.ok() ? "" : r.error().text.c_str());
        QVERIFY(!*r);
        const auto last = fixture_.server->requests().constLast();
        QCOMPARE(last.target, QByteArray("/t/windows/x86_64/nsis?v=0.3.2%2B1"));
        QCOMPARE(last.headers.value("accept"), QByteArray("application/json"));
        QCOMPARE(last.headers.value("user-agent"), QByteArray("ruvia-desktop/0.3.2"));
    }

    void certificates_are_checked() {
        fixture_.server->set_route("/204", Route{204, {}, {}, 0, false, false});
        auto plain = ruvia::platform::make_http();
        ruvia::platform::HttpRequest req;
        req.url = fixture_.server->url(QStringLiteral("/204")).toStdString();
        auto untrusted = plain->get(req);
        QVERIFY(!untrusted.ok());
        QVERIFY(!untrusted.error().text.empty());
        req.accept_invalid_certs = true;
        auto accepted = plain->get(req);
        QVERIFY2(accepted.ok(), accepted.ok() ? "" : accepted.error().text.c_str());
        QCOMPARE(accepted->status, 204);

        wrong_host_server_->set_route("/204", Route{204, {}, {}, 0, false, false});
        ruvia::platform::HttpRequest other;
        other.url = wrong_host_server_->url(QStringLiteral("/204")).toStdString();
        QVERIFY(!fixture_.http->get(other).ok());
        other.accept_invalid_hostnames = true;
        auto host_ok = fixture_.http->get(other);
        QVERIFY2(host_ok.ok(), host_ok.ok() ? "" : host_ok.error().text.c_str());
        QCOMPARE(host_ok->status, 204);
    }

    void download_streams_chunks() {
        QByteArray content(3 * 1024 * 1024, 'x');
        content[0] = 'M';
        content[1] = 'Z';
        fixture_.server->set_route("/big.exe", Route{200, content, {}, 300, false, false});
        UpdateOffer o;
        o.download_url = fixture_.server->url(QStringLiteral("/big.exe")).toStdString();
        std::size_t sum = 0;
        int chunks = 0, completed = 0;
        std::optional<std::uint64_t> total;
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("installer.download"));
        bool on_disk = true; // each chunk finds those before it in the file
        auto bytes = download(
            o, *fixture_.http, file.toStdString(),
            [&](std::size_t n, std::optional<std::uint64_t> t) {
                on_disk = on_disk && QFileInfo(file).size() == qint64(sum);
                sum += n;
                ++chunks;
                total = t;
            },
            [&] { ++completed; });
        QVERIFY2(bytes.ok(), bytes.ok() ? "" : bytes.error().text.c_str());
        QCOMPARE(bytes->size, static_cast<std::uint64_t>(content.size()));
        QCOMPARE(sum, bytes->size);
        QCOMPARE(update_test::read_file(file), content);
        QVERIFY(on_disk);
        QVERIFY(chunks > 1);
        QCOMPARE(total, std::optional<std::uint64_t>(static_cast<std::uint64_t>(content.size())));
        QCOMPARE(completed, 1);
        QCOMPARE(fixture_.server->requests().constLast().headers.value("accept"),
                 QByteArray("application/octet-stream"));
    }

    void download_failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("truncate");
        QTest::addColumn<QString>("error");
        QTest::addRow("404") << 404 << false
                             << "`Download request failed with status: 404 Not Found`";
        QTest::addRow("599") << 599 << false
                             << "`Download request failed with status: 599 <unknown status code>`";
        QTest::addRow("truncated") << 200 << true << "*";
    }
    void download_failures() {
        QFETCH(int, status);
        QFETCH(bool, truncate);
        QFETCH(QString, error);
        fixture_.server->set_route("/fail.exe",
                                   Route{status, QByteArray(200000, 'M'), {}, 0, truncate, false});
        UpdateOffer o;
        o.download_url = fixture_.server->url(QStringLiteral("/fail.exe")).toStdString();
        int completed = 0;
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("installer.download"));
        auto r = download(o, *fixture_.http, file.toStdString(), {}, [&] { ++completed; });
        QVERIFY(!r.ok());
        QVERIFY(!QFile::exists(file));
        if (error != QLatin1String("*"))
            QCOMPARE(QString::fromStdString(r.error().text), error);
        else
            QVERIFY(!r.error().text.empty());
        QCOMPARE(completed, 0);
    }

    void content_length_rule_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expect"); // -1: none
        QTest::addRow("plain") << "123" << qint64(123);
        QTest::addRow("plus") << "+123" << qint64(123);
        QTest::addRow("two plus") << "++1" << qint64(-1);
        QTest::addRow("space") << " 1" << qint64(-1);
        QTest::addRow("empty") << "" << qint64(-1);
        QTest::addRow("negative") << "-1" << qint64(-1);
        QTest::addRow("overflow") << "18446744073709551616" << qint64(-1);
        QTest::addRow("letters") << "12a" << qint64(-1);
    }
    void content_length_rule() {
        QFETCH(QString, value);
        QFETCH(qint64, expect);
        auto v = parse_content_length(value.toStdString());
        QCOMPARE(v ? qint64(*v) : qint64(-1), expect);
    }

    void client_destroyed_during_transfer() {
        fixture_.server->set_route("/slow.json", Route{204, {}, {}, 3000, false, false});
        auto http = ruvia::platform::make_http_with_ca(update_test::to_std(fixture_.pki.ca_pem));
        std::optional<ruvia::Result<ruvia::platform::HttpResponse>> result;
        const int before = fixture_.server->hits("/slow.json");
        std::thread caller([&] {
            ruvia::platform::HttpRequest req;
            req.url = fixture_.server->url(QStringLiteral("/slow.json")).toStdString();
            result.emplace(http->get(req));
        });
        QTRY_VERIFY_WITH_TIMEOUT(fixture_.server->hits("/slow.json") > before, 5000);
        http.reset();
        caller.join();
        QVERIFY(result && !result->ok());
    }

    // Prehashed, the signature is checked against the digest taken as the installer arrived;
    // a legacy one against the staged file.
    void install_signed_installer_data() {
        QTest::addColumn<bool>("legacy");
        QTest::addRow("prehashed signature") << false;
        QTest::addRow("legacy signature") << true;
    }
    void install_signed_installer() {
        QFETCH(bool, legacy);
        QTemporaryDir tmp;
        const QByteArray installer = update_test::nsis_installer("a signed installer");
        const std::string sig =
            publish("/ruvia-0.4.0.exe", installer, QStringLiteral("timestamp:1\tversion:0.4.0"),
                    QStringLiteral("release"), legacy);
        UpdateOffer o =
            offer_for(manifest(QStringLiteral("0.4.0"),
                               fixture_.server->url(QStringLiteral("/ruvia-0.4.0.exe")), sig));
        std::atomic<int> started{0};
        int hooks = 0;
        std::string params;
        o.before_exit = [&hooks] { ++hooks; };
        auto s = download_and_install(
            o, *fixture_.http, {}, {},
            update_test::windows_install_environment(tmp.path().toStdString(), started, &params));
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(started.load(), 1);
        QCOMPARE(hooks, 1);
        QCOMPARE(QString::fromStdString(params), QStringLiteral("/P /UPDATE /R /ARGS --hidden"));
        const QStringList dirs = QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(dirs.size(), 1);
        QCOMPARE(update_test::read_file(tmp.path() + QLatin1Char('/') + dirs[0] +
                                        QStringLiteral("/RUVIA-0.4.0-installer.exe")),
                 installer);
    }

    void rejected_downloads_write_nothing_data() {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("error");
        QTest::addRow("bad signature") << "tampered"
                                       << "The signature verification failed";
        QTest::addRow("bad legacy signature") << "tampered-legacy"
                                              << "The signature verification failed";
        QTest::addRow("other key")
            << "other"
            << "The signature was created with a different key than the one provided";
        QTest::addRow("signed for 0.4.0, announced 0.4.1")
            << "version"
            << "The update was signed for version 0.4.0 but the update endpoint announced version "
               "0.4.1. "
               "The endpoint response may have been tampered with to force installing a different "
               "release.";
        QTest::addRow("404") << "404"
                             << "`Download request failed with status: 404 Not Found`";
        QTest::addRow("signed but unknown format") << "format"
                                                   << "invalid updater binary format";
    }
    void rejected_downloads_write_nothing() {
        QFETCH(QString, case_);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        QByteArray content = case_ == QLatin1String("format") ? QByteArray("#!/bin/sh\necho")
                                                              : update_test::nsis_installer("real");
        const QString version =
            case_ == QLatin1String("version") ? QStringLiteral("0.4.1") : QStringLiteral("0.4.0");
        const QByteArray path = case_ == QLatin1String("404") ? "/gone.exe" : "/r.exe";
        const std::string sig = publish(path, content, QStringLiteral("version:0.4.0"),
                                        case_ == QLatin1String("other") ? QStringLiteral("other")
                                                                        : QStringLiteral("release"),
                                        case_ == QLatin1String("tampered-legacy"));
        if (case_.startsWith(QLatin1String("tampered")))
            fixture_.server->set_route(path, Route{200, content + "!", {}, 0, false, false});
        if (case_ == QLatin1String("404"))
            fixture_.server->set_route(path, Route{404, {}, {}, 0, false, false});
        UpdateOffer o =
            offer_for(manifest(version, fixture_.server->url(QString::fromLatin1(path)), sig));
        std::atomic<int> started{0};
        auto s = download_and_install(
            o, *fixture_.http, {}, {},
            update_test::windows_install_environment(tmp.path().toStdString(), started));
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), error);
        QCOMPARE(started.load(), 0);
        QVERIFY(QDir(tmp.path()).isEmpty()); // the staged download is gone again
    }

    void linux_package_managed_fetches_nothing() {
        QTemporaryDir tmp;
        const std::string sig = publish("/linux.bin", "ELF", QStringLiteral("version:0.4.0"));
        UpdateOffer o = offer_for(manifest(
            QStringLiteral("0.4.0"), fixture_.server->url(QStringLiteral("/linux.bin")), sig));
        o.os_name = "linux";
        o.package_kind = std::nullopt;
        const int before = fixture_.server->hits("/linux.bin");
        std::atomic<int> started{0};
        auto s = download_and_install(
            o, *fixture_.http, {}, {},
            update_test::windows_install_environment(tmp.path().toStdString(), started));
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), QString::fromLatin1(kPackageManagerText));
        QCOMPARE(fixture_.server->hits("/linux.bin"), before);
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    void appimage_replaces_itself() {
        QTemporaryDir tmp;
        const QString running = tmp.path() + QStringLiteral("/RUVIA.AppImage");
        QVERIFY(update_test::write_file(running, "old"));
        QVERIFY(::chmod(running.toLocal8Bit().constData(), 0750) == 0);
        const QByteArray next = update_test::appimage_file("new AppImage");
        const std::string sig = publish("/RUVIA.AppImage", next, QStringLiteral("version:0.4.0"));
        UpdateOffer o = offer_for(manifest(
            QStringLiteral("0.4.0"), fixture_.server->url(QStringLiteral("/RUVIA.AppImage")), sig));
        o.os_name = "linux";
        o.package_kind = PackageKind::AppImage;
        update_test::RenamingLauncher launcher;
        InstallEnvironment env;
        env.appimage = running.toStdString();
        env.launcher = &launcher;
        QTemporaryDir data;
        auto s = download_and_install(o, *fixture_.http, {}, {}, env);
        QCOMPARE(QString::fromStdString(s.error().text),
                 QStringLiteral("the update cannot be tried here: the data folder is not known"));
        QCOMPARE(launcher.replaced, 0);
        env.data_dir = data.path().toStdString();
        s = download_and_install(o, *fixture_.http, {}, {}, env);
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(update_test::read_file(running), next);
        // Noted for its probation before it took the place.
        QCOMPARE(update_test::read_file(data.path() + QStringLiteral("/versao-em-prova")),
                 QByteArray("0.4.0 swapped\n"));
        struct stat st = {};
        QVERIFY(::stat(running.toLocal8Bit().constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, 0750u);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 1); // nothing staged left

        env.appimage = std::nullopt;
        QVERIFY(!download_and_install(o, *fixture_.http, {}, {}, env).ok());
    }
};

QTEST_GUILESS_MAIN(CheckTest)
#include "CheckTest.moc"
