// The update task and its cycle against the platform fake, with scripted updater operations
// and a sleeper that records instead of waiting.
#include "platform/fake/FakePlatform.h"
#include "shell/StderrCapture.h"
#include "support/HostileFiles.h"
#include "update/UpdateTask.h"
#include "update/VersionRecord.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace ruvia::update;
using ruvia::platform::fake::FakeApp;

namespace {

struct Script {
    std::mutex mutex;
    std::vector<ruvia::Result<std::optional<UpdateOffer>>> checks; ///< one per cycle, last repeats
    ruvia::Status install_result;
    int checked = 0;
    int installs = 0;
    std::vector<std::string> installed_versions;
};

UpdateOffer offer(const std::string& version) {
    UpdateOffer o;
    o.version = version;
    return o;
}

UpdateCycleOps scripted(const std::shared_ptr<Script>& s) {
    UpdateCycleOps ops;
    ops.check = [s](ruvia::platform::App&) -> ruvia::Result<std::optional<UpdateOffer>> {
        std::lock_guard lock(s->mutex);
        const auto i =
            std::min<std::size_t>(static_cast<std::size_t>(s->checked), s->checks.size() - 1);
        ++s->checked;
        return s->checks[i];
    };
    ops.download_and_install = [s](ruvia::platform::App&, const UpdateOffer& o) {
        std::lock_guard lock(s->mutex);
        ++s->installs;
        s->installed_versions.push_back(o.version);
        return s->install_result;
    };
    return ops;
}

const char* kTitle = "notify title=A actualizar o RUVIA body=A instalar a versão 0.4.0. O RUVIA "
                     "volta a abrir sozinho. sound=-";

} // namespace

class TaskTest final : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void cycle_data() {
        QTest::addColumn<bool>("first");
        QTest::addColumn<QString>("window"); // none, visible, hidden, minimised, fails
        QTest::addColumn<bool>("notifyFails");
        QTest::addColumn<bool>("installs");
        QTest::addRow("first cycle, window visible") << true << "visible" << false << true;
        QTest::addRow("later, window visible") << false << "visible" << false << false;
        QTest::addRow("later, window minimised") << false << "minimised" << false << false;
        QTest::addRow("later, window hidden") << false << "hidden" << false << true;
        QTest::addRow("later, no main window") << false << "none" << false << true;
        QTest::addRow("later, visibility fails") << false << "fails" << false << true;
        QTest::addRow("notification fails") << true << "hidden" << true << true;
    }
    void cycle() {
        QFETCH(bool, first);
        QFETCH(QString, window);
        QFETCH(bool, notifyFails);
        QFETCH(bool, installs);
        auto app = FakeApp::create();
        if (window != QLatin1String("none")) {
            ruvia::platform::WindowSpec spec;
            spec.label = "main";
            spec.url = "ruvia://localhost/index.html";
            QVERIFY(app->create_window(spec).ok());
            auto w = app->fake_window("main");
            w->set_visible(window != QLatin1String("hidden"));
            w->set_minimized(window == QLatin1String("minimised"));
            if (window == QLatin1String("fails"))
                app->fail("window main is_visible", "gone");
        }
        if (notifyFails)
            app->fail("notify", "no daemon");
        auto script = std::make_shared<Script>();
        script->checks.push_back(std::optional<UpdateOffer>(offer("0.4.0")));
        app->clear_log();

        auto s = run_update_cycle(*app, first, scripted(script));
        QVERIFY(s.ok());
        QCOMPARE(script->installs, installs ? 1 : 0);
        QCOMPARE(app->restarted(), installs);
        QCOMPARE(app->logged(kTitle), installs);
        QCOMPARE(app->logged("window main is_visible"), !first && window != QLatin1String("none"));
        if (installs)
            QVERIFY(app->index_of(kTitle) < app->index_of("app restart"));
    }

    void cycle_errors_data() {
        QTest::addColumn<QString>("checkError");
        QTest::addColumn<QString>("installError");
        QTest::addColumn<QString>("expect");
        QTest::addRow("check fails") << "Could not fetch a valid release JSON from the remote"
                                     << ""
                                     << "Could not fetch a valid release JSON from the remote";
        QTest::addRow("install fails") << ""
                                       << "The signature verification failed"
                                       << "The signature verification failed";
    }
    void cycle_errors() {
        QFETCH(QString, checkError);
        QFETCH(QString, installError);
        QFETCH(QString, expect);
        auto app = FakeApp::create();
        auto script = std::make_shared<Script>();
        if (!checkError.isEmpty())
            script->checks.push_back(ruvia::make_error(checkError.toStdString()));
        else
            script->checks.push_back(std::optional<UpdateOffer>(offer("0.4.0")));
        if (!installError.isEmpty())
            script->install_result = ruvia::make_error(installError.toStdString());
        auto s = run_update_cycle(*app, true, scripted(script));
        QVERIFY(!s.ok());
        QCOMPARE(QString::fromStdString(s.error().text), expect);
        QVERIFY(!app->restarted());
    }

    void no_update_does_nothing() {
        auto app = FakeApp::create();
        auto script = std::make_shared<Script>();
        script->checks.push_back(std::optional<UpdateOffer>{});
        app->clear_log();
        QVERIFY(run_update_cycle(*app, true, scripted(script)).ok());
        QCOMPARE(script->installs, 0);
        QVERIFY(app->log().empty());
    }

    // The loop: 60 s, then the check interval between cycles; one line per failed cycle; a failed
    // first cycle still ends the first-cycle grace, so a visible window then holds the update back.
    void task_loop() {
        auto app = FakeApp::create();
        ruvia::platform::WindowSpec spec;
        spec.label = "main";
        spec.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(spec).ok());
        app->fake_window("main")->set_visible(true);
        auto script = std::make_shared<Script>();
        script->checks.push_back(ruvia::make_error("offline"));
        script->checks.push_back(std::optional<UpdateOffer>(offer("0.4.0")));
        std::vector<long long> sleeps;
        std::vector<std::string> lines;
        UpdateTaskSeams seams;
        seams.ops = scripted(script);
        seams.sleep = [&sleeps](std::chrono::seconds d) {
            sleeps.push_back(d.count());
            return sleeps.size() < 4; // three cycles
        };
        seams.write_line = [&lines](const std::string& line) { lines.push_back(line); };
        run_update_task(app, seams);
        // Six hours unless the build chose another interval.
        const long long interval = ruvia::build::update_check_interval_seconds;
        QCOMPARE(sleeps, (std::vector<long long>{60, interval, interval, interval}));
        QCOMPARE(script->checked, 3);
        QCOMPARE(lines, (std::vector<std::string>{"actualização não verificada: offline"}));
        QCOMPARE(script->installs, 0);
    }

    // After a rollback the first check waits a whole interval; on probation the first check
    // ends the probation first, and no check runs (no record raised, nothing installed) while
    // it cannot.
    void start_outcomes_data() {
        QTest::addColumn<int>("at_start");
        QTest::addColumn<long long>("first_sleep");
        QTest::addColumn<QString>("order"); // "end": the probation's end; "check"; "sleep"
        const long long interval = ruvia::build::update_check_interval_seconds;
        const QString normal = QStringLiteral("sleep check sleep check sleep");
        QTest::addRow("normal") << int(StartOutcome::Normal) << 60LL << normal;
        QTest::addRow("rolled back") << int(StartOutcome::RolledBack) << interval << normal;
        QTest::addRow("on probation, the loop answers late")
            << int(StartOutcome::OnProbation) << 60LL
            << QStringLiteral("sleep end sleep end check sleep");
    }
    void start_outcomes() {
        QFETCH(int, at_start);
        QFETCH(long long, first_sleep);
        QFETCH(QString, order);
        auto app = FakeApp::create();
        auto script = std::make_shared<Script>();
        script->checks.push_back(std::optional<UpdateOffer>{});
        QStringList seen;
        std::vector<long long> sleeps;
        UpdateTaskSeams seams;
        seams.ops = scripted(script);
        const auto check = seams.ops.check;
        seams.ops.check = [&seen, check](ruvia::platform::App& a) {
            seen << QStringLiteral("check");
            return check(a);
        };
        seams.at_start = static_cast<StartOutcome>(at_start);
        int ends = 0;
        seams.end_probation = [&seen, &ends](ruvia::platform::App&) {
            seen << QStringLiteral("end");
            return ++ends > 1; // the first time, the event loop did not answer
        };
        seams.sleep = [&](std::chrono::seconds d) {
            seen << QStringLiteral("sleep");
            sleeps.push_back(d.count());
            return sleeps.size() < 3;
        };
        seams.write_line = [](const std::string&) {};
        run_update_task(app, seams);
        QCOMPARE(sleeps.front(), first_sleep);
        QCOMPARE(seen.join(QLatin1Char(' ')), order);
    }

    void first_cycle_installs_while_visible() {
        auto app = FakeApp::create();
        ruvia::platform::WindowSpec spec;
        spec.label = "main";
        spec.url = "ruvia://localhost/index.html";
        QVERIFY(app->create_window(spec).ok());
        app->fake_window("main")->set_visible(true);
        auto script = std::make_shared<Script>();
        script->checks.push_back(std::optional<UpdateOffer>(offer("0.4.0")));
        UpdateTaskSeams seams;
        seams.ops = scripted(script);
        int sleeps = 0;
        seams.sleep = [&sleeps](std::chrono::seconds) { return ++sleeps < 3; };
        seams.write_line = [](const std::string&) {};
        run_update_task(app, seams);
        QCOMPARE(script->installs, 1); // the first cycle only; the second sees the window
        QVERIFY(app->restarted());
    }

    // The real cycle operations: the settings given, the application's HTTP client and
    // the running build's facts (Linux, unstamped here).
    void real_ops_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error"); // empty: no update
        QTest::addRow("no content") << 204 << ""
                                    << "";
        QTest::addRow("older release") << 200 << "{\"version\":\"0.3.1\",\"platforms\":{}}"
                                       << "";
        QTest::addRow("newer, package-managed copy")
            << 200
            << "{\"version\":\"0.4.0\",\"platforms\":{\"linux-x86_64\":{\"url\":\"https://"
               "u.example/a\",\"signature\":\"s\"}}}"
            << QString::fromLatin1(kPackageManagerText);
        QTest::addRow("newer, no entry for linux")
            << 200
            << "{\"version\":\"0.4.0\",\"platforms\":{\"windows-x86_64\":{\"url\":\"https://"
               "u.example/a\",\"signature\":\"s\"}}}"
            << "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
               "`platforms` object";
        // The fake sends no Content-Length: the bound holds on the bytes as they come.
        QTest::addRow("manifest over the bound, no length")
            << 200
            << QStringLiteral("{\"version\":\"0.4.0\",\"notes\":\"%1\"}")
                   .arg(QString(static_cast<qsizetype>(kMaxManifestBytes), QLatin1Char('n')))
            << QString::fromStdString(manifest_too_large_text());
    }
    void real_ops() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        auto app = FakeApp::create();
        auto settings = std::make_shared<UpdaterSettings>();
        settings->endpoints = {"https://updates.test.example/latest.json"};
        settings->pubkey = "k";
        app->fake_paths().set_executable_path("/opt/ruvia/ruvia-desktop");
        QTemporaryDir data;
        app->fake_paths().set_app_data_dir(data.path().toStdString());
        const std::string text = body.toStdString();
        app->fake_http().set_handler([status, text](const ruvia::platform::HttpRequest&) {
            return ruvia::Result<ruvia::platform::HttpResponse>(
                ruvia::platform::HttpResponse{status, {}, text});
        });
        auto ops = real_cycle_ops(*settings);
        auto r = ops.check(*app);
        const auto requests = app->fake_http().requests();
        QCOMPARE(requests.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(requests[0].url),
                 QStringLiteral("https://updates.test.example/latest.json"));
        const auto headers = requests[0].headers;
        QVERIFY(std::find(headers.begin(), headers.end(),
                          std::pair<std::string, std::string>("Accept", "application/json")) !=
                headers.end());
        QVERIFY(std::find(headers.begin(), headers.end(),
                          std::pair<std::string, std::string>(
                              "User-Agent", "ruvia-desktop/0.3.2")) != headers.end());
        if (error.isEmpty()) {
            QVERIFY2(r.ok(), r.ok() ? "" : r.error().text.c_str());
            QVERIFY(!*r);
        } else {
            QVERIFY(!r.ok());
            QCOMPARE(QString::fromStdString(r.error().text), error);
        }
        // A whole cycle with that outcome tells the user nothing.
        app->clear_log();
        (void)run_update_cycle(*app, true, ops);
        QVERIFY(app->log_matching("notify").empty());
    }

    // The rollback record in the application data directory, as the real cycle keeps it
    // (running version 0.3.2). An accepted offer ends at the package-manager refusal of this
    // unstamped Linux build.
    static UpdaterSettings record_settings() {
        UpdaterSettings settings;
        settings.endpoints = {"https://updates.test.example/latest.json"};
        settings.pubkey = "k";
        return settings;
    }
    // A fake whose data folder is data_dir and whose update server offers version.
    static std::shared_ptr<FakeApp> app_offering(const QString& data_dir, const QString& version) {
        auto app = FakeApp::create();
        app->fake_paths().set_app_data_dir(data_dir.toStdString());
        const std::string body = "{\"version\":\"" + version.toStdString() +
                                 "\",\"platforms\":{\"linux-x86_64\":{\"url\":\"https://"
                                 "u.example/a\",\"signature\":\"s\"}}}";
        app->fake_http().set_handler([body](const ruvia::platform::HttpRequest&) {
            return ruvia::Result<ruvia::platform::HttpResponse>(
                ruvia::platform::HttpResponse{200, {}, body});
        });
        return app;
    }

    void rollback_record_data() {
        QTest::addColumn<QByteArray>("record"); // "-": none
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArray>("after");
        QTest::addRow("no record") << QByteArray("-") << "0.4.0" << false << QByteArray("0.3.2\n");
        QTest::addRow("record below running")
            << QByteArray("0.3.1\n") << "0.4.0" << false << QByteArray("0.3.2\n");
        QTest::addRow("offer at the record (installed on another computer of a roaming user)")
            << QByteArray("0.4.0\n") << "0.4.0" << false << QByteArray("0.4.0\n");
        QTest::addRow("offer between running and record")
            << QByteArray("0.4.1") << "0.4.0" << true << QByteArray("0.4.1");
        QTest::addRow("offer above the record")
            << QByteArray("0.4.0\n") << "0.4.1" << false << QByteArray("0.4.0\n");
        QTest::addRow("damaged record")
            << QByteArray("0.9.\0\n\xff", 8) << "0.4.0" << false << QByteArray("0.3.2\n");
        QTest::addRow("oversized record")
            << QByteArray(4096, '9') << "0.4.0" << false << QByteArray("0.3.2\n");
    }
    void rollback_record() {
        QFETCH(QByteArray, record);
        QFETCH(QString, offered);
        QFETCH(bool, refused);
        QFETCH(QByteArray, after);
        QTemporaryDir data;
        const QString file = data.path() + QStringLiteral("/versao-mais-alta");
        if (record != "-") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(record) == record.size());
        }
        auto app = app_offering(data.path(), offered);
        auto settings = std::make_shared<UpdaterSettings>(record_settings());
        auto r = real_cycle_ops(*settings).check(*app);
        QVERIFY(!r.ok());
        const QString expect =
            refused ? QStringLiteral("the offered version %1 is older than %2, the highest "
                                     "version this computer has run or installed")
                          .arg(offered, QString::fromLatin1(record.trimmed()))
                    : QString::fromLatin1(kPackageManagerText);
        QCOMPARE(QString::fromStdString(r.error().text), expect);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);

        // A configuration that allows downgrades is not held back by the record.
        settings->allow_downgrades = true;
        QCOMPARE(QString::fromStdString(real_cycle_ops(*settings).check(*app).error().text),
                 QString::fromLatin1(kPackageManagerText));
    }

    // Something in the record's place that is no small regular file (a local tamper, a sync
    // tool's leftover): one line, and the check goes on at once as without a record; the record
    // is written anew wherever its name can be taken back. A pipe at the staged name is
    // replaced, not opened.
    void record_that_is_no_regular_file_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("at_staged_name");
        QTest::addColumn<bool>("rewritten");
        QTest::addRow("named pipe") << QByteArray("pipe") << false << true;
        QTest::addRow("link to /dev/zero") << QByteArray("dev-zero") << false << true;
        QTest::addRow("folder") << QByteArray("folder") << false << false;
        QTest::addRow("over the bound") << QByteArray("oversize") << false << true;
        QTest::addRow("named pipe at the staged name") << QByteArray("pipe") << true << true;
    }
    void record_that_is_no_regular_file() {
        QFETCH(QByteArray, kind);
        QFETCH(bool, at_staged_name);
        QFETCH(bool, rewritten);
        QTemporaryDir data;
        const std::filesystem::path record =
            std::filesystem::path(data.path().toStdString()) / kVersionRecordFile;
        auto hostile = record;
        if (at_staged_name)
            hostile += ".new";
        QVERIFY(ruvia::test::make_hostile_file(hostile, kind.toStdString(), 4096));
        auto app = app_offering(data.path(), QStringLiteral("0.4.0"));
        ruvia::test::PipeUnblocker unblocker(hostile, std::chrono::seconds(5));
        ruvia::test::StderrCapture captured;
        auto r = real_cycle_ops(record_settings()).check(*app);
        const std::string lines = captured.text();
        QVERIFY2(!unblocker.fired(), "the update thread waited on the pipe");
        QCOMPARE(QString::fromStdString(r.error().text), QString::fromLatin1(kPackageManagerText));
        QCOMPARE(ruvia::test::count(lines, "RUVIA: registo de versões ignorado ("),
                 at_staged_name ? 0 : 1);
        QCOMPARE(ruvia::test::count(lines, "RUVIA: "), at_staged_name ? 0 : 1);
        QCOMPARE(std::filesystem::is_regular_file(record), rewritten);
        if (rewritten) {
            std::ifstream in(record, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            QCOMPARE(text, std::string("0.3.2\n"));
        }
    }

    void switched_off_starts_nothing() {
        auto app = FakeApp::create();
        auto called = std::make_shared<std::atomic<int>>(0);
        UpdateTaskSeams seams;
        seams.enabled = false;
        seams.sleep = [called](std::chrono::seconds) {
            ++*called;
            return false;
        };
        start_update_task(app, seams);
        QTest::qWait(200);
        QCOMPARE(called->load(), 0);
    }

    void detached_thread_runs() {
        auto app = FakeApp::create();
        auto script = std::make_shared<Script>();
        script->checks.push_back(ruvia::make_error("offline"));
        auto lines = std::make_shared<std::vector<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        auto caller = std::this_thread::get_id();
        auto other_thread = std::make_shared<std::atomic<bool>>(false);
        UpdateTaskSeams seams;
        seams.ops = scripted(script);
        auto count = std::make_shared<std::atomic<int>>(0);
        seams.sleep = [count, caller, other_thread](std::chrono::seconds) {
            *other_thread = std::this_thread::get_id() != caller;
            return ++*count < 3;
        };
        seams.write_line = [lines, mutex](const std::string& l) {
            std::lock_guard lock(*mutex);
            lines->push_back(l);
        };
        start_update_task(app, seams);
        QTRY_COMPARE_WITH_TIMEOUT(count->load(), 3, 5000);
        QVERIFY(other_thread->load());
        std::lock_guard lock(*mutex);
        QCOMPARE(lines->size(), std::size_t{2});
    }
};

QTEST_GUILESS_MAIN(TaskTest)
#include "TaskTest.moc"
