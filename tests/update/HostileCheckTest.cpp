// A hostile update server on loopback against the check and the signature check, with the
// shell's own updater configuration (only its endpoint and key point at the test server):
// replayed and version-less signatures, the rollback record, a cleartext installer, manifests
// too large or too deep, and the next release key of a key rotation. The release script's own
// output is the accepted case.
#include "platform/qt/Facilities.h"
#include "platform/qt/QtHttp.h"
#include "update/Probation.h"
#include "update/UpdateServer.h"
#include "update/UpdateTestSupport.h"
#include "update/Updater.h"
#include "update/VersionRecord.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

using namespace ruvia::update;
using update_test::Route;
namespace fs = std::filesystem;

namespace {

const QString kNoVersionText = QStringLiteral(
    "The update signature does not specify the version it was signed for, which "
    "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
    "`requireSignedVersion`.");

// Answers every request with the same body over plain HTTP, on the test thread's event loop.
class CleartextServer final : public QTcpServer {
  public:
    explicit CleartextServer(QByteArray body) : body_(std::move(body)) {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                ++hits;
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: " +
                             QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    std::atomic<int> hits{0};

  private:
    QByteArray body_;
};

} // namespace

class HostileCheckTest final : public QObject {
    Q_OBJECT

    update_test::ServerFixture fixture_;
    std::string next_pubkey_;

    // The shell's own section, pointed at the test server and the test keys.
    UpdaterSettings shell_like_settings(bool with_next_key) const {
        nlohmann::json section = shell_updater_section();
        section["endpoints"] = {fixture_.server->url(QStringLiteral("/latest.json")).toStdString()};
        section["pubkey"] = fixture_.pubkey;
        if (with_next_key)
            section["nextPubkey"] = next_pubkey_;
        return parse_updater_settings(section).value();
    }

    Updater updater(bool with_next_key, const fs::path& data_dir) const {
        // As the cycle does: the versions that failed their probation here are not offered.
        auto failed = failed_versions(data_dir);
        auto u =
            build_updater(shell_like_settings(with_next_key), update_test::windows_build()).value();
        // As the cycle does: the record learns the running version and bars what is not above.
        u.highest_version = remember_running_version(data_dir, u.current_version);
        u.failed_versions = failed;
        return u;
    }

    // minisign's signature of content, made as the file RUVIA-0.3.3-setup.exe; no comment:
    // minisign's own default trusted comment (which names that file).
    std::string sign(const QByteArray& content, const char* key, const QString& comment) {
        const QString file = fixture_.dir.path() + QStringLiteral("/RUVIA-0.3.3-setup.exe");
        update_test::write_file(file, content);
        const QString sig = file + QStringLiteral(".minisig");
        QFile::remove(sig);
        QStringList args{QStringLiteral("-S"),
                         QStringLiteral("-s"),
                         fixture_.dir.path() + QLatin1Char('/') + QLatin1String(key) +
                             QStringLiteral(".key"),
                         QStringLiteral("-m"),
                         file,
                         QStringLiteral("-x"),
                         sig};
        if (!comment.isEmpty())
            args << QStringLiteral("-t") << comment;
        if (update_test::run(QStringLiteral("minisign"), args).exit_code != 0)
            return {};
        return update_test::to_std(update_test::read_file(sig).toBase64());
    }

    static QByteArray manifest(const QString& version, const QString& url,
                               const std::string& signature, const QByteArray& extra = {}) {
        return QStringLiteral("{\"version\":\"%1\",\"platforms\":{\"windows-x86_64-nsis\":{"
                              "\"url\":\"%2\",\"signature\":\"%3\"}}")
                   .arg(version, url, QString::fromStdString(signature))
                   .toUtf8() +
               extra + "}";
    }

    // One update cycle's updater work, off the test thread so that its event loop can serve
    // the cleartext server meanwhile.
    ruvia::Status cycle(const Updater& u, const InstallEnvironment& env) {
        ruvia::Status result;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            auto offer = check(u, *fixture_.http);
            if (!offer.ok())
                result = ruvia::Status(offer.error());
            else if (!*offer)
                result = ruvia::Status(ruvia::make_error("no update offered"));
            else
                result = download_and_install(**offer, *fixture_.http, {}, {}, env);
            done = true;
        });
        while (!done) // the test's time-out bounds this
            QTest::qWait(10);
        worker.join();
        return result;
    }

  private Q_SLOTS:
    void initTestCase() {
        const QString failed = fixture_.set_up();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        next_pubkey_ = update_test::make_minisign_key(fixture_.dir.path(), QStringLiteral("next"));
        QVERIFY(!next_pubkey_.empty());
    }

    void cleanupTestCase() { fixture_.tear_down(); }

    void attacks_data() {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("error"); // empty: installed
        QTest::addRow("downgrade by replay of 0.3.1 with minisign's default comment")
            << "replay" << kNoVersionText;
        QTest::addRow("signature without a version") << "versionless" << kNoVersionText;
        QTest::addRow("signed 0.3.3 below the recorded 0.3.4")
            << "rollback"
            << "the offered version 0.3.3 is older than 0.3.4, the highest version this "
               "computer has run or installed";
        QTest::addRow("installer over http")
            << "cleartext"
            << "The installer URL must use a secure protocol like `https`: *";
        QTest::addRow("4 MiB manifest")
            << "large" << QString::fromStdString(manifest_too_large_text());
        QTest::addRow("500000 levels deep manifest")
            << "deep" << QString::fromStdString(manifest_too_deep_text());
        QTest::addRow("signed by the next key during a rotation") << "next-key"
                                                                  << "";
        QTest::addRow("installer signed as another file (mix and match)")
            << "other-file"
            << "the signature was made for the file RUVIA-0.3.3.AppImage, not for the offered "
               "installer RUVIA-0.3.3-setup.exe";
        QTest::addRow("signature that names no file")
            << "no-file"
            << "the signature does not name the installer's file (no file: field in its trusted "
               "comment); refused: RUVIA-0.3.3-setup.exe";
        QTest::addRow("file name percent-encoded in the URL") << "encoded-name"
                                                              << "";
        QTest::addRow("offer signed in 1970, 30 days allowed")
            << "stale"
            << "the offer was signed * days ago; this build refuses offers older than "
               "30 days (a frozen or stale mirror?)";
        QTest::addRow("offer signed now, 30 days allowed") << "fresh"
                                                           << "";
        QTest::addRow("version that failed its probation here")
            << "failed"
            << "the offered version 0.3.3 did not start on this computer before and is not "
               "installed again";
        QTest::addRow("endless head of the manifest")
            << "endless-head" << QStringLiteral("the answer's head is larger than 64 KiB");
        QTest::addRow("manifest and installer behind redirects") << "redirected"
                                                                 << "";
        QTest::addRow("installer redirected to http")
            << "redirect-to-http"
            << "the answer redirects from https to an insecure address: http://*";
        QTest::addRow("redirect loop")
            << "redirect-loop" << QStringLiteral("the answer redirects more than 10 times");
    }
    void attacks() {
        QFETCH(QString, attack);
        QFETCH(QString, error);
        QTemporaryDir tmp, data;
        const QByteArray old_release = update_test::nsis_installer("release 0.3.1");
        const QByteArray release = update_test::nsis_installer("release 0.3.3");
        const QString installer_url =
            fixture_.server->url(QStringLiteral("/RUVIA-0.3.3-setup.exe"));
        fixture_.server->set_route("/RUVIA-0.3.3-setup.exe",
                                   Route{200, release, {}, 0, false, false});
        CleartextServer cleartext(release);
        QVERIFY(cleartext.listen(QHostAddress::LocalHost, 0));
        const std::string good =
            sign(release, "release", QStringLiteral("file:RUVIA-0.3.3-setup.exe\tversion:0.3.3"));
        QByteArray body = manifest(QStringLiteral("0.3.3"), installer_url, good);

        if (attack == QLatin1String("replay")) {
            fixture_.server->set_route("/RUVIA-0.3.3-setup.exe",
                                       Route{200, old_release, {}, 0, false, false});
            body = manifest(QStringLiteral("0.3.3"), installer_url,
                            sign(old_release, "release", QString()));
        } else if (attack == QLatin1String("versionless")) {
            body = manifest(QStringLiteral("0.3.3"), installer_url,
                            sign(release, "release",
                                 QStringLiteral("timestamp:1\tfile:RUVIA-0.3.3-setup.exe")));
        } else if (attack == QLatin1String("rollback")) {
            QVERIFY(update_test::write_file(data.path() + QStringLiteral("/versao-mais-alta"),
                                            "0.3.4\n"));
        } else if (attack == QLatin1String("cleartext")) {
            body = manifest(QStringLiteral("0.3.3"),
                            QStringLiteral("http://127.0.0.1:%1/RUVIA-0.3.3-setup.exe?token=S3CR3T")
                                .arg(cleartext.serverPort()),
                            good);
        } else if (attack == QLatin1String("large")) {
            body = manifest(QStringLiteral("0.3.3"), installer_url, good,
                            ",\"notes\":\"" + QByteArray(4 << 20, 'n') + "\"");
        } else if (attack == QLatin1String("deep")) {
            body = manifest(QStringLiteral("0.3.3"), installer_url, good,
                            ",\"x\":" + QByteArray(500000, '[') + QByteArray(500000, ']'));
        } else if (attack == QLatin1String("next-key")) {
            body = manifest(
                QStringLiteral("0.3.3"), installer_url,
                sign(release, "next", QStringLiteral("file:RUVIA-0.3.3-setup.exe\tversion:0.3.3")));
        } else if (attack == QLatin1String("other-file")) {
            body = manifest(QStringLiteral("0.3.3"), installer_url,
                            sign(release, "release",
                                 QStringLiteral("file:RUVIA-0.3.3.AppImage\tversion:0.3.3")));
        } else if (attack == QLatin1String("no-file")) {
            body = manifest(QStringLiteral("0.3.3"), installer_url,
                            sign(release, "release", QStringLiteral("version:0.3.3")));
        } else if (attack == QLatin1String("encoded-name")) {
            fixture_.server->set_route("/RUVIA%200.3.3%20setup.exe",
                                       Route{200, release, {}, 0, false, false});
            body = manifest(QStringLiteral("0.3.3"),
                            fixture_.server->url(QStringLiteral("/RUVIA%200.3.3%20setup.exe")),
                            sign(release, "release",
                                 QStringLiteral("file:RUVIA 0.3.3 setup.exe\tversion:0.3.3")));
        } else if (attack == QLatin1String("stale") || attack == QLatin1String("fresh")) {
            const qint64 when =
                attack == QLatin1String("stale") ? 1 : QDateTime::currentSecsSinceEpoch();
            body = manifest(QStringLiteral("0.3.3"), installer_url,
                            sign(release, "release",
                                 QStringLiteral("timestamp:%1\tfile:RUVIA-0.3.3-setup.exe\t"
                                                "version:0.3.3")
                                     .arg(when)));
        } else if (attack == QLatin1String("failed")) {
            remember_failed_version(data.path().toStdString(), SemVer::parse("0.3.3").value());
        }
        fixture_.server->set_route("/latest.json", Route{200, body, {}, 0, false, false});
        const auto redirect = [](const QString& to) {
            return Route{302, {}, {{"Location", to.toUtf8()}}, 0, false, false};
        };
        if (attack == QLatin1String("endless-head")) {
            Route flood;
            flood.raw_prefix = "HTTP/1.1 200 OK\r\n";
            flood.raw_pump = "X-Flood: " + QByteArray(1000, 'x') + "\r\n";
            fixture_.server->set_route("/latest.json", flood);
        } else if (attack == QLatin1String("redirected")) {
            // A relative redirect for the manifest, an absolute one for the installer.
            fixture_.server->set_route("/latest.json",
                                       redirect(QStringLiteral("/moved/latest.json")));
            fixture_.server->set_route("/moved/latest.json",
                                       Route{200,
                                             manifest(QStringLiteral("0.3.3"),
                                                      fixture_.server->url(QStringLiteral(
                                                          "/mirror/RUVIA-0.3.3-setup.exe")),
                                                      good),
                                             {},
                                             0,
                                             false,
                                             false});
            fixture_.server->set_route("/mirror/RUVIA-0.3.3-setup.exe", redirect(installer_url));
        } else if (attack == QLatin1String("redirect-to-http")) {
            fixture_.server->set_route(
                "/RUVIA-0.3.3-setup.exe",
                redirect(QStringLiteral("http://127.0.0.1:%1/RUVIA-0.3.3-setup.exe?token=S3CR3T")
                             .arg(cleartext.serverPort())));
        } else if (attack == QLatin1String("redirect-loop")) {
            fixture_.server->set_route("/RUVIA-0.3.3-setup.exe", redirect(installer_url));
        }

        std::atomic<int> started{0};
        Updater u = updater(attack == QLatin1String("next-key"), data.path().toStdString());
        if (attack == QLatin1String("stale") || attack == QLatin1String("fresh"))
            u.max_offer_age = std::chrono::hours(24 * 30);
        const auto s =
            cycle(u, update_test::windows_install_environment(tmp.path().toStdString(), started));
        if (error.isEmpty()) {
            QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
            QCOMPARE(started.load(), 1);
            return;
        }
        QVERIFY(!s.ok());
        const QString text = QString::fromStdString(s.error().text);
        // The text goes to the log: an address's query (a signed download's token) stays out.
        QVERIFY2(!text.contains(QStringLiteral("S3CR3T")), s.error().text.c_str());
        if (error.contains(QLatin1Char('*')))
            QVERIFY2(
                QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                       error, QRegularExpression::UnanchoredWildcardConversion))
                    .match(text)
                    .hasMatch(),
                s.error().text.c_str());
        else
            QCOMPARE(text, error);
        QCOMPARE(started.load(), 0);
        QCOMPARE(cleartext.hits.load(), 0);
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    // The README's release step: the release script signs the installer and writes the
    // manifest; the shell's configuration accepts what it wrote and installs it.
    void release_script_output_is_accepted() {
        QTemporaryDir tmp, data;
        const QString installer = fixture_.dir.path() + QStringLiteral("/RUVIA-0.3.3-setup.exe");
        QVERIFY(
            update_test::write_file(installer, update_test::nsis_installer("the 0.3.3 installer")));
        fixture_.server->set_route(
            "/RUVIA-0.3.3-setup.exe",
            Route{200, update_test::nsis_installer("the 0.3.3 installer"), {}, 0, false, false});
        const auto made = update_test::run(
            QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../scripts/sign-release"),
            {QStringLiteral("--key"), fixture_.dir.path() + QStringLiteral("/release.key"),
             QStringLiteral("--pubkey"), fixture_.dir.path() + QStringLiteral("/release.pub"),
             QStringLiteral("--version"), QStringLiteral("0.3.3"), QStringLiteral("--url"),
             fixture_.server->url(QStringLiteral("/RUVIA-0.3.3-setup.exe")), installer});
        QVERIFY2(made.exit_code == 0, made.err.constData());
        fixture_.server->set_route("/latest.json", Route{200, made.out, {}, 0, false, false});
        std::atomic<int> started{0};
        std::string params;
        const auto s = cycle(
            updater(false, data.path().toStdString()),
            update_test::windows_install_environment(tmp.path().toStdString(), started, &params));
        QVERIFY2(s.ok(), s.ok() ? "" : s.error().text.c_str());
        QCOMPARE(started.load(), 1);
        QCOMPARE(QString::fromStdString(params), QStringLiteral("/P /UPDATE /R /ARGS"));
    }
};

QTEST_GUILESS_MAIN(HostileCheckTest)
#include "HostileCheckTest.moc"
